// The console installs a service worker that keeps its shell for offline starts; a new build's
// worker takes over on the next load.
export function registerServiceWorker(): void {
  if (!("serviceWorker" in navigator) || !import.meta.env.PROD) return;
  window.addEventListener("load", () => {
    navigator.serviceWorker.register("/admin/sw.js", { scope: "/admin/" }).catch(() => {
      // Without a worker the console simply is not installable.
    });
  });
}
