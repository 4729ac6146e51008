// A page the server rendered, framed without scripts: what the receipt printer or the Z report
// would print, and printable from here.
import { forwardRef } from "react";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";

export const RenderedFrame = forwardRef<HTMLIFrameElement, { title: string; html: string | undefined; error?: unknown; onRetry?: () => void; height: number }>(
  function RenderedFrame(props, ref) {
    if (props.error) return <ErrorState error={props.error} onRetry={props.onRetry} />;
    if (props.html === undefined) return <LoadingRows rows={4} />;
    return (
      <iframe
        ref={ref}
        title={props.title}
        srcDoc={props.html}
        // Same origin lets the desk call print() on it; without allow-scripts nothing in it runs.
        sandbox="allow-same-origin allow-modals"
        style={{ width: "100%", height: props.height, border: "1px solid var(--mantine-color-gray-4)", borderRadius: 4, background: "white" }}
      />
    );
  },
);
