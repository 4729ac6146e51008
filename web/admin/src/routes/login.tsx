import { createFileRoute, useRouter } from "@tanstack/react-router";
import { LoginPage } from "../features/account/LoginPage";
import { safeRedirect } from "../app/context";

interface LoginSearch {
  redirect?: string;
  expired?: boolean;
}

export const Route = createFileRoute("/login")({
  validateSearch: (s: Record<string, unknown>): LoginSearch => ({
    ...(typeof s.redirect === "string" ? { redirect: s.redirect } : {}),
    ...(s.expired === true || s.expired === "true" ? { expired: true } : {}),
  }),
  component: function LoginRoute() {
    const { redirect, expired } = Route.useSearch();
    const { api, queryClient } = Route.useRouteContext();
    const router = useRouter();
    return (
      <LoginPage
        api={api}
        expired={expired}
        onSignedIn={(me) => {
          queryClient.setQueryData(["me"], me);
          const back = safeRedirect(redirect);
          if (me.totp_enrolment_required) {
            void router.navigate({ to: "/enrol-totp", search: back ? { redirect: back } : {} });
          } else if (back) {
            router.history.push(back);
          } else {
            void router.navigate({ to: "/" });
          }
        }}
      />
    );
  },
});
