// Keeps the marina's live stream open while the console shows it, and reports its state.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { createApiFetch } from "@vorlo/shared/api/fetch";
import { coalescedInvalidation, openLiveStream, type StreamStatus } from "@vorlo/shared/api/stream";

const streamFetch = createApiFetch();

export function useLiveStream(marinaId: string | undefined): StreamStatus {
  const qc = useQueryClient();
  const [status, setStatus] = useState<StreamStatus>("connecting");
  useEffect(() => {
    if (marinaId === undefined) return;
    const stale = coalescedInvalidation(qc);
    const s = openLiveStream({
      marinaId,
      fetch: streamFetch,
      onStatus: setStatus,
      onEvent: stale.onEvent,
    });
    return () => {
      s.stop();
      stale.stop();
    };
  }, [marinaId, qc]);
  return status;
}
