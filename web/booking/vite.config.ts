import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

const out = process.env.VORLO_WEB_OUT ?? resolve(__dirname, "../dist");

export default defineConfig({
  base: "/b/",
  plugins: [react()],
  build: { outDir: resolve(out, "booking"), emptyOutDir: true, target: "es2022" },
  server: { proxy: { "/api": "http://127.0.0.1:8080" } },
});
