// The meters where they stand: every pedestal of the harbour drawn at its place, marked with the
// number of meters it carries. A pedestal is a button: choosing it lists its meters only.
import { Text } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { usePedestals } from "./api";

export function MetersMap(props: { api: Api; marinaId: string; selected?: string; onSelect: (id: string | undefined) => void }) {
  const { t } = useTranslation();
  const q = usePedestals(props.api, props.marinaId);
  if (q.error) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  if (q.data === undefined) return <LoadingRows rows={6} />;
  const maps = q.data.filter((m) => m.pedestals.length > 0);
  if (maps.length === 0) return <Text size="sm">{t("upkeep.meters.noPedestals")}</Text>;
  return (
    <>
      {maps.map((m) => {
        // The drawing frames the pedestals, not the whole water map, so they stay readable on a phone.
        const xs = m.pedestals.map((p) => p.position.x);
        const ys = m.pedestals.map((p) => p.position.y);
        const span = Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys), 1000);
        const size = span / 30;
        const box = { x: Math.min(...xs) - size * 1.5, y: Math.min(...ys) - size * 1.5, w: Math.max(...xs) - Math.min(...xs) + size * 3, h: Math.max(...ys) - Math.min(...ys) + size * 3 };
        return (
          <svg
            key={m.id}
            role="group"
            aria-label={t("upkeep.meters.mapLabel")}
            viewBox={`${box.x} ${box.y} ${box.w} ${box.h}`}
            style={{ width: "100%", maxHeight: 520, background: "#e7f5ff", border: "1px solid #a5d8ff", borderRadius: 4, touchAction: "pan-x pan-y pinch-zoom" }}
            preserveAspectRatio="xMidYMid meet"
          >
            {m.pedestals.map((p) => {
              const id = p.id ?? p.code;
              const on = props.selected === id;
              const count = p.meters.length;
              return (
                <g
                  key={id}
                  role="button"
                  tabIndex={0}
                  aria-pressed={on}
                  aria-label={t("upkeep.meters.pedestalOf", { code: p.code, count })}
                  style={{ cursor: "pointer" }}
                  onClick={() => props.onSelect(on ? undefined : id)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" || e.key === " ") {
                      e.preventDefault();
                      props.onSelect(on ? undefined : id);
                    }
                  }}
                >
                  <rect x={p.position.x - size / 2} y={p.position.y - size / 2} width={size} height={size} rx={size / 5} fill={count > 0 ? "#fff3bf" : "#f1f3f5"} stroke={on ? "#000" : "#e67700"} strokeWidth={on ? 3 : 1.5} vectorEffect="non-scaling-stroke" />
                  <text x={p.position.x} y={p.position.y} fontSize={size * 0.55} textAnchor="middle" dominantBaseline="central" fill="#212529" style={{ pointerEvents: "none" }}>
                    {count}
                  </text>
                </g>
              );
            })}
          </svg>
        );
      })}
    </>
  );
}
