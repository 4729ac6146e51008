import { createFileRoute, useRouter } from "@tanstack/react-router";
import { useState } from "react";
import { PairPage } from "../features/dock/PairPage";
import { pairingFragment } from "../features/dock/search";

export const Route = createFileRoute("/pair")({
  component: function PairRoute() {
    const { api, queryClient } = Route.useRouteContext();
    const router = useRouter();
    // The code is a one-time credential: read from the fragment once, then gone from the address.
    const [fragment] = useState(() => {
      const f = pairingFragment(window.location.hash);
      if (window.location.hash) window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);
      return f;
    });
    return (
      <PairPage
        api={api}
        code={fragment.code}
        fingerprint={fragment.fp}
        onPaired={(slug) => {
          queryClient.clear();
          void router.navigate({ to: "/dock/$marina", params: { marina: slug } });
        }}
      />
    );
  },
});
