// Which version of a template's locale the editor opens on.
import type { TemplateVersion } from "./api";

/** The newest draft, else the newest version of any state; none when the locale has none. */
export function initialVersion(versions: readonly Pick<TemplateVersion, "version" | "status">[]): number | undefined {
  const sorted = [...versions].sort((a, b) => b.version - a.version);
  return (sorted.find((v) => v.status === "draft") ?? sorted[0])?.version;
}
