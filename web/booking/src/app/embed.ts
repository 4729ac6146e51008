// Embed mode: the booking pages inside the marina's own site, framed by embed.js. The frame
// reports its height, each step and the finished booking to the declared parent, and only to it
// (the server's frame-ancestors lets only the marina's registered origins frame the pages).
import { useEffect, useMemo } from "react";

/** The parent's origin when the address asks for embed mode with a well-formed one. */
export function embedParentOf(search: string): string | undefined {
  const p = new URLSearchParams(search);
  if (p.get("embed") !== "1") return undefined;
  const parent = p.get("parent");
  if (!parent) return undefined;
  try {
    const u = new URL(parent);
    if ((u.protocol !== "http:" && u.protocol !== "https:") || u.username || u.password) return undefined;
    // Only a bare origin: no path, query or fragment.
    return u.origin === parent ? u.origin : undefined;
  } catch {
    return undefined;
  }
}

export type EmbedMessage =
  | { type: "vorlo:resize"; height: number }
  | { type: "vorlo:step"; step: string }
  | { type: "vorlo:booked"; reference: string; status: string };

/** Posts to the parent (nothing outside a frame or without a parent), and reports the height. */
export function useEmbed(parent: string | undefined) {
  const post = useMemo(() => {
    const sent = new Set<string>();
    return (m: EmbedMessage) => {
      if (!parent || window.parent === window) return;
      if (m.type === "vorlo:booked") {
        if (sent.has(m.reference)) return;
        sent.add(m.reference);
      }
      window.parent.postMessage(m, parent);
    };
  }, [parent]);
  useEffect(() => {
    if (!parent) return;
    let last = 0;
    const report = () => {
      const height = Math.ceil(document.documentElement.getBoundingClientRect().height);
      if (height !== last) {
        last = height;
        post({ type: "vorlo:resize", height });
      }
    };
    const seen = new ResizeObserver(report);
    seen.observe(document.body);
    report();
    return () => seen.disconnect();
  }, [parent, post]);
  return post;
}
