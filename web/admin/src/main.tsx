import "@mantine/core/styles.layer.css";
import "@mantine/notifications/styles.layer.css";
import "./app/console.css";
import { MantineProvider } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import { Notifications } from "@mantine/notifications";
import { QueryClientProvider } from "@tanstack/react-query";
import { createRouter, RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { CSRF_COOKIE, readCookie } from "@vorlo/shared/api/fetch";
import { createI18n } from "@vorlo/shared/i18n";
import { contrastVariables, theme } from "@vorlo/shared/ui/theme";
import { api, queryClient, setUnauthorizedHandler } from "./app/api";
import { admin } from "./app/catalogue";
import { currentPath } from "./app/context";
import { registerServiceWorker } from "./app/serviceWorker";
import { routeTree } from "./routeTree.gen";

const i18n = createI18n(admin);

const router = createRouter({
  routeTree,
  basepath: "/admin",
  context: { queryClient, api },
  defaultPreload: "intent",
  scrollRestoration: true,
});

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}

// The session ended (expired, signed out elsewhere): back to sign-in, keeping the address.
// Without the CSRF cookie there never was a session here: the sign-in guard of the page handles it.
setUnauthorizedHandler(() => {
  const here = currentPath();
  if (/^\/admin\/(login|forgot-password|reset-password|pair)/.test(here)) return;
  if (readCookie(document.cookie, CSRF_COOKIE) === undefined) return;
  queryClient.clear();
  // A paired phone has no password to sign in with: it is paired again.
  if (here.startsWith("/admin/dock/")) void router.navigate({ to: "/pair" });
  else void router.navigate({ to: "/login", search: { redirect: here, expired: true } });
});

/**
 * Notifications at the desk's bottom right, clear of the page's header and its actions (a
 * pointer resting on a notification keeps it open); on a phone at the top, clear of what a thumb
 * works at the bottom (a form's last buttons, the signature pad).
 */
function PlacedNotifications() {
  const phone = useMediaQuery("(max-width: 48em)") ?? false;
  return <Notifications position={phone ? "top-center" : "bottom-right"} />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <MantineProvider theme={theme} cssVariablesResolver={contrastVariables} defaultColorScheme="light">
        <PlacedNotifications />
        <QueryClientProvider client={queryClient}>
          <RouterProvider router={router} />
        </QueryClientProvider>
      </MantineProvider>
    </I18nextProvider>
  </StrictMode>,
);

registerServiceWorker();
