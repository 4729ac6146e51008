import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { DesktopPage } from "../features/desktop/DesktopPage";

export const Route = createFileRoute("/desktop")({
  component: function DesktopRoute() {
    const { api } = Route.useRouteContext();
    const navigate = useNavigate();
    return <DesktopPage api={api} onSignIn={() => void navigate({ to: "/login", search: { redirect: "/admin/desktop" } })} />;
  },
});
