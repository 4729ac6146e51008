import { createFileRoute } from "@tanstack/react-router";
import { useState } from "react";
import { ResetPasswordPage, tokenFromHash } from "../features/account/PasswordResetPages";

export const Route = createFileRoute("/reset-password")({
  component: function ResetRoute() {
    const { api } = Route.useRouteContext();
    // The token travels in the fragment (never sent to a server or a log); read it once and
    // take it out of the address bar.
    const [token] = useState(() => {
      const tok = tokenFromHash(window.location.hash);
      if (tok !== undefined) history.replaceState(history.state, "", window.location.pathname);
      return tok;
    });
    return <ResetPasswordPage api={api} token={token} />;
  },
});
