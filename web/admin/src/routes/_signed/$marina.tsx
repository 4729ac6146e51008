import { createFileRoute, Outlet, redirect } from "@tanstack/react-router";
import { rememberMarina } from "../../app/remember";

export const Route = createFileRoute("/_signed/$marina")({
  beforeLoad: ({ context, params }) => {
    const marina = context.me.marinas.find((m) => m.slug === params.marina);
    if (marina === undefined) throw redirect({ to: "/" });
    rememberMarina(context.me.user.id, marina.slug);
    return { marina };
  },
  component: Outlet,
});
