import { createFileRoute } from "@tanstack/react-router";
import { ForgotPasswordPage } from "../features/account/PasswordResetPages";

export const Route = createFileRoute("/forgot-password")({
  component: function ForgotRoute() {
    const { api } = Route.useRouteContext();
    return <ForgotPasswordPage api={api} />;
  },
});
