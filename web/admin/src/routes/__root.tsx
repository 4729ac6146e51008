import { createRootRouteWithContext, Outlet } from "@tanstack/react-router";
import { VersionConflictHost } from "@vorlo/shared/ui/problems";
import type { RouterContext } from "../app/context";

export const Route = createRootRouteWithContext<RouterContext>()({
  component: function Root() {
    return (
      <>
        <Outlet />
        <VersionConflictHost />
      </>
    );
  },
});
