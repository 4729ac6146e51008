import { createFileRoute, Outlet, redirect } from "@tanstack/react-router";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { isProblem } from "@vorlo/shared/api/problem";
import { meQuery, useMe } from "../features/account/api";
import { currentPath } from "../app/context";
import { Shell } from "../app/Shell";

export const Route = createFileRoute("/_signed")({
  beforeLoad: async ({ context }) => {
    let me;
    try {
      me = await context.queryClient.ensureQueryData(meQuery(context.api));
    } catch (err) {
      if (isProblem(err) && err.status === 401) throw redirect({ to: "/login", search: { redirect: currentPath() } });
      throw err;
    }
    if (me.totp_enrolment_required) throw redirect({ to: "/enrol-totp", search: { redirect: currentPath() } });
    return { me };
  },
  component: function SignedRoute() {
    const { api, me: first } = Route.useRouteContext();
    const { data: me = first } = useMe(api);
    const { i18n } = useTranslation();
    useEffect(() => {
      if (i18n.language !== me.user.locale) void i18n.changeLanguage(me.user.locale);
    }, [i18n, me.user.locale]);
    return (
      <Shell me={me}>
        <Outlet />
      </Shell>
    );
  },
});
