import { resolve } from "node:path";
import { tanstackRouter } from "@tanstack/router-plugin/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { serviceWorker } from "./sw-plugin";

const out = process.env.VORLO_WEB_OUT ?? resolve(__dirname, "../dist");

export default defineConfig({
  base: "/admin/",
  plugins: [
    tanstackRouter({ target: "react", autoCodeSplitting: true, routesDirectory: "src/routes", generatedRouteTree: "src/routeTree.gen.ts" }),
    react(),
    serviceWorker(),
  ],
  build: {
    outDir: resolve(out, "admin"),
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 800,
    rollupOptions: { input: { main: resolve(__dirname, "index.html"), reference: resolve(__dirname, "reference.html") } },
  },
  server: { proxy: { "/api": "http://127.0.0.1:8080" } },
});
