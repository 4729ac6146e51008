import { createFileRoute, redirect, useRouter } from "@tanstack/react-router";
import { isProblem } from "@vorlo/shared/api/problem";
import { EnrolTotpPage } from "../features/account/EnrolTotpPage";
import { meQuery } from "../features/account/api";
import { currentPath, safeRedirect } from "../app/context";

export const Route = createFileRoute("/enrol-totp")({
  validateSearch: (s: Record<string, unknown>): { redirect?: string } =>
    typeof s.redirect === "string" ? { redirect: s.redirect } : {},
  beforeLoad: async ({ context }) => {
    try {
      await context.queryClient.ensureQueryData(meQuery(context.api));
    } catch (err) {
      if (isProblem(err) && err.status === 401) throw redirect({ to: "/login", search: { redirect: currentPath() } });
      throw err;
    }
  },
  component: function EnrolRoute() {
    const { api, queryClient } = Route.useRouteContext();
    const { redirect: back } = Route.useSearch();
    const router = useRouter();
    return (
      <EnrolTotpPage
        api={api}
        onDone={() => {
          // The cached answer still says enrolment is required: the next page asks again.
          queryClient.removeQueries({ queryKey: ["me"] });
          const target = safeRedirect(back);
          if (target) router.history.push(target);
          else void router.navigate({ to: "/" });
        }}
      />
    );
  },
});
