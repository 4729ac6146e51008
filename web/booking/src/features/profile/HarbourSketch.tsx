// The harbour as the marina publishes it: a simplified drawing (quays, piers, berths, mooring
// areas, a few points of interest) and, where the marina publishes occupancy, the free berths
// of each published category tonight, drawn in that category's look and said in words beside it.
import { Group, Paper, Skeleton, Stack, Table, Text, Title } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";
import { formatCivilDate } from "@vorlo/shared/format/money";

type Shape = Schemas["PublicProfileShape"];

const nameIn = (n: { it: string; en?: string }, lang: string) => (lang === "en" ? n.en || n.it : n.it);

/** One look per published category: a fill and a pattern, so the colour is never alone. */
const LOOKS = [
  { fill: "#b2f2bb", stroke: "#2b8a3e", pattern: undefined },
  { fill: "#a5d8ff", stroke: "#1864ab", pattern: "hatch" },
  { fill: "#ffec99", stroke: "#e67700", pattern: "dots" },
  { fill: "#d0bfff", stroke: "#5f3dc4", pattern: "cross" },
] as const;
const OTHER = { fill: "#f1f3f5", stroke: "#868e96" };

function path(s: Shape): string {
  const pts = s.points as [number, number][];
  return pts.map(([x, y], i) => `${i === 0 ? "M" : "L"}${x} ${y}`).join("") + (s.closed ? "Z" : "");
}

// Marks every system font draws.
const POI_MARK: Record<string, string> = { entrance: "⚓", fuel: "▲", office: "ℹ", pump_out: "▼" };

export function HarbourSketch({ api, slug, drawing, occupancy }: { api: Api; slug: string; drawing: boolean; occupancy: boolean }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language === "en" ? "en" : "it";
  const map = useQuery({
    queryKey: ["public-map", slug],
    enabled: drawing,
    retry: false,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/profile/map", {
          params: { path: { slug } },
        }),
      ),
  });
  const occ = useQuery({
    queryKey: ["public-occupancy", slug],
    enabled: occupancy,
    retry: false,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/occupancy", {
          params: { path: { slug } },
        }),
      ),
  });
  if ((drawing && map.isPending) || (occupancy && occ.isPending)) return <Skeleton h={260} />;
  const m = map.data;
  const cats = occ.data?.categories ?? [];
  // Neither a drawing nor free berths to show: the page goes on without the section.
  if (!m && cats.length === 0) return null;
  const look = new Map(cats.map((c, i) => [c.code, LOOKS[i % LOOKS.length]!]));
  const pad = !m ? 0 : Math.max(m.max_x_cm - m.min_x_cm, m.max_y_cm - m.min_y_cm) * 0.02;
  const box = !m ? [0, 0, 1, 1] : [m.min_x_cm - pad, m.min_y_cm - pad, m.max_x_cm - m.min_x_cm + 2 * pad, m.max_y_cm - m.min_y_cm + 2 * pad];
  const unit = box[2]! / 400;
  const free = cats
    .map((c) =>
      t("profile.map.free", {
        name: nameIn(c.name, lang),
        free: c.free_berths,
        total: c.total_berths,
      }),
    )
    .join("; ");
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="profile-map">
      <Stack gap="xs">
        <Title order={2} size="h3" id="profile-map">
          {t("profile.map.title")}
        </Title>
        {m && (
          <svg
            viewBox={box.join(" ")}
            role="img"
            aria-label={free ? `${t("profile.map.label")}. ${free}` : t("profile.map.label")}
            style={{
              width: "100%",
              height: "auto",
              maxHeight: 480,
              background: "#e7f5ff",
              borderRadius: 6,
              touchAction: "pan-y pinch-zoom",
            }}
          >
            <defs>
              <pattern id="pm-hatch" width={unit * 6} height={unit * 6} patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
                <line x1="0" y1="0" x2="0" y2={unit * 6} stroke="#00000040" strokeWidth={unit * 2} />
              </pattern>
              <pattern id="pm-dots" width={unit * 6} height={unit * 6} patternUnits="userSpaceOnUse">
                <circle cx={unit * 3} cy={unit * 3} r={unit * 1.2} fill="#00000055" />
              </pattern>
              <pattern id="pm-cross" width={unit * 8} height={unit * 8} patternUnits="userSpaceOnUse">
                <path d={`M0 0L${unit * 8} ${unit * 8}M${unit * 8} 0L0 ${unit * 8}`} stroke="#00000045" strokeWidth={unit * 1.2} />
              </pattern>
            </defs>
            {m.land.map((s, i) => (
              <path key={`l${i}`} d={path(s)} fill="#e9ecef" stroke="#adb5bd" strokeWidth={unit} />
            ))}
            {m.areas.map((s, i) => (
              <path key={`a${i}`} d={path(s)} fill="#d0ebff" stroke="#4dabf7" strokeWidth={unit} strokeDasharray={`${unit * 4} ${unit * 3}`} />
            ))}
            {m.structures.map((s, i) =>
              s.closed ? (
                <path key={`s${i}`} d={path(s)} fill="#ced4da" stroke="#495057" strokeWidth={unit} />
              ) : (
                <path key={`s${i}`} d={path(s)} fill="none" stroke="#868e96" strokeWidth={s.width_cm ?? unit * 3} strokeLinecap="square" />
              ),
            )}
            {m.berths.map((s, i) => {
              const l = s.category ? look.get(s.category) : undefined;
              return (
                <g key={`b${i}`}>
                  <path d={path(s)} fill={l?.fill ?? OTHER.fill} stroke={l?.stroke ?? OTHER.stroke} strokeWidth={unit * 0.6} />
                  {l?.pattern && <path d={path(s)} fill={`url(#pm-${l.pattern})`} />}
                </g>
              );
            })}
            {m.poi.map((p, i) => (
              <text key={`p${i}`} x={p.x_cm} y={p.y_cm} fontSize={unit * 18} textAnchor="middle" dominantBaseline="central">
                {POI_MARK[p.kind] ?? "•"}
              </text>
            ))}
          </svg>
        )}
        {m && m.poi.length > 0 && (
          <Group gap="md">
            {[...new Set(m.poi.map((p) => p.kind))].map((k) => (
              <Text size="sm" key={k}>
                <span aria-hidden>{POI_MARK[k] ?? "•"}</span> {t(`profile.map.poi.${k}`, { defaultValue: k })}
              </Text>
            ))}
          </Group>
        )}
        {cats.length > 0 && occ.data && (
          <>
            {/* The legend's patterns, in screen pixels. */}
            <svg width="0" height="0" aria-hidden style={{ position: "absolute" }}>
              <defs>
                <pattern id="pl-hatch" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
                  <line x1="0" y1="0" x2="0" y2="6" stroke="#00000040" strokeWidth="2" />
                </pattern>
                <pattern id="pl-dots" width="6" height="6" patternUnits="userSpaceOnUse">
                  <circle cx="3" cy="3" r="1.2" fill="#00000055" />
                </pattern>
                <pattern id="pl-cross" width="8" height="8" patternUnits="userSpaceOnUse">
                  <path d="M0 0L8 8M8 0L0 8" stroke="#00000045" strokeWidth="1.2" />
                </pattern>
              </defs>
            </svg>
            <Table captionSide="top">
              <Table.Caption>
                {t("profile.map.tonight", {
                  date: formatCivilDate(occ.data.night, i18n.language),
                })}
              </Table.Caption>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("profile.map.category")}</Table.Th>
                  <Table.Th ta="right">{t("profile.map.freeBerths")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {cats.map((c) => {
                  const l = look.get(c.code)!;
                  return (
                    <Table.Tr key={c.code}>
                      <Table.Th scope="row" fw={400}>
                        <Group gap="xs" wrap="nowrap">
                          <svg width="18" height="14" aria-hidden style={{ flex: "none" }}>
                            <rect x="1" y="1" width="16" height="12" fill={l.fill} stroke={l.stroke} />
                            {l.pattern && <rect x="1" y="1" width="16" height="12" fill={`url(#pl-${l.pattern})`} />}
                          </svg>
                          {nameIn(c.name, lang)}
                        </Group>
                      </Table.Th>
                      <Table.Td ta="right">
                        {t("profile.map.ofTotal", {
                          free: c.free_berths,
                          total: c.total_berths,
                        })}
                      </Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
          </>
        )}
      </Stack>
    </Paper>
  );
}
