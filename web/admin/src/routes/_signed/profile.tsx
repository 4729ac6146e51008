import { createFileRoute } from "@tanstack/react-router";
import { ProfilePage } from "../../features/account/ProfilePage";
import { useMe } from "../../features/account/api";

export const Route = createFileRoute("/_signed/profile")({
  component: function ProfileRoute() {
    const { api, me: first } = Route.useRouteContext();
    const { data: me = first } = useMe(api);
    return <ProfilePage key={`${me.user.id}:${me.user.totp_enabled}`} api={api} me={me} />;
  },
});
