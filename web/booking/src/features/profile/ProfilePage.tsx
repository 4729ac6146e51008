// The marina's public page at /p/<slug>: its text, photos, facts, services, hours and published
// prices, with the way into the booking flow. The server writes the page's head (title,
// description, structured data); this page leaves it as it is.
import { Anchor, Button, Group, Image, Paper, SimpleGrid, Skeleton, Stack, Table, Text, Title } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";

type Profile = Schemas["PublicProfile"];

// The drawing loads on its own, after the page's text.
const HarbourSketch = lazy(() => import("./HarbourSketch").then((m) => ({ default: m.HarbourSketch })));

function Section(props: { title: string; children: ReactNode }) {
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-label={props.title}>
      <Stack gap="xs">
        <Title order={2} size="h3">
          {props.title}
        </Title>
        {props.children}
      </Stack>
    </Paper>
  );
}

function services(t: (k: string, o?: Record<string, unknown>) => string, s: Profile["services"]): string[] {
  const out: string[] = [];
  const flags = ["water", "wifi", "toilets", "showers", "laundry", "pump_out", "waste", "slipway", "storage", "parking", "restaurant", "shops", "rental", "transport"] as const;
  const on = s as Record<string, unknown>;
  for (const f of flags) {
    if (f === "wifi" && on.wifi === true) out.push(t("profile.service.wifi"));
    else if (on[f] === true) out.push(t(`profile.service.${f}`));
    if (f === "water" && s.power_amps?.length) out.push(t("profile.service.power", { amps: s.power_amps.join(", ") }));
    if (f === "water" && (s.fuel?.diesel || s.fuel?.petrol)) out.push(t("profile.service.fuel"));
  }
  if (s.travel_lift_kg) out.push(t("profile.service.travel_lift", { t: s.travel_lift_kg / 1000 }));
  if (s.crane_kg) out.push(t("profile.service.crane", { t: s.crane_kg / 1000 }));
  return [...new Set(out)];
}

function Prices({ api, slug }: { api: Api; slug: string }) {
  const { t, i18n } = useTranslation();
  const prices = useQuery({
    queryKey: ["public-prices", slug],
    retry: false,
    queryFn: () => call(api.GET("/api/public/v1/{slug}/profile/prices", { params: { path: { slug } } })),
  });
  if (prices.isPending) return <Skeleton h={160} />;
  if (!prices.data) return null;
  const p = prices.data;
  const cell = (row: number, col: number) => p.cells.find((c) => c.row === row && c.col === col);
  return (
    <Section title={t("profile.prices")}>
      {/* Scrolls sideways on a phone; focusable so the keyboard can scroll it too. */}
      <div tabIndex={0} style={{ overflowX: "auto" }}>
        <Table striped miw={480}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("profile.size")}</Table.Th>
              {p.columns.map((c) => (
                <Table.Th key={c.key} ta="right">
                  {c.label}
                </Table.Th>
              ))}
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {p.rows.map((r, i) => (
              <Table.Tr key={r.key}>
                <Table.Th scope="row">{r.label}</Table.Th>
                {p.columns.map((c, j) => {
                  const v = cell(i, j);
                  return (
                    <Table.Td key={c.key} ta="right">
                      {v?.total_cents !== undefined ? formatMoney(v.total_cents, p.currency, i18n.language) : "—"}
                    </Table.Td>
                  );
                })}
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </div>
      <Text size="xs" c="gray.7">
        {t(p.price_includes_vat ? "profile.pricesNote" : "profile.pricesNoteNet", { date: formatCivilDate(p.quoted_on, i18n.language) })}
      </Text>
    </Section>
  );
}

export function ProfilePage({ api, slug, navigate }: { api: Api; slug: string; navigate: (path: string) => void }) {
  const { t, i18n } = useTranslation();
  const profile = useQuery({
    queryKey: ["public-profile", slug],
    retry: false,
    queryFn: () => call(api.GET("/api/public/v1/{slug}/profile", { params: { path: { slug } } })),
  });
  if (profile.isPending) return <Skeleton h={320} />;
  if (!profile.data) return null;
  const p = profile.data;
  const m = (cm: number) => (cm / 100).toLocaleString(i18n.language, { maximumFractionDigits: 1 });
  const list = services(t, p.services);
  const bookHere = `/b/${encodeURIComponent(slug)}${location.search}`;
  return (
    <Stack gap="md">
      {p.description && <Text>{p.description}</Text>}
      <Group>
        <Button
          component="a"
          href={bookHere}
          onClick={(e: React.MouseEvent) => {
            e.preventDefault();
            navigate(bookHere);
          }}
        >
          {t("profile.book")}
        </Button>
      </Group>
      {p.photos && p.photos.length > 0 && (
        <SimpleGrid cols={{ base: 1, sm: Math.min(3, p.photos.length) }}>
          {p.photos.slice(0, 3).map((ph, i) => (
            // A phone shows the first photo only, so the facts come into view at once.
            <Image key={ph.url} src={ph.url} alt={ph.alt} radius="md" h={180} fit="cover" visibleFrom={i > 0 ? "sm" : undefined} />
          ))}
        </SimpleGrid>
      )}
      <Section title={t("profile.facts")}>
        <Text size="sm">{t("profile.berths", { count: p.berths_total, transit: p.transit_berths })}</Text>
        {p.max_loa_cm !== undefined && <Text size="sm">{t("profile.maxLoa", { m: m(p.max_loa_cm) })}</Text>}
        {p.depth_min_cm !== undefined && p.depth_max_cm !== undefined && (
          <Text size="sm">{t("profile.depth", { min: m(p.depth_min_cm), max: m(p.depth_max_cm) })}</Text>
        )}
        {p.vhf_channels && p.vhf_channels.length > 0 && <Text size="sm">{t("profile.vhf", { list: p.vhf_channels.join(", ") })}</Text>}
      </Section>
      {list.length > 0 && (
        <Section title={t("profile.services")}>
          <Text size="sm">{list.join(" · ")}</Text>
        </Section>
      )}
      {(p.sections.map || p.sections.occupancy) && (
        <Suspense fallback={<Skeleton h={260} />}>
          <HarbourSketch api={api} slug={slug} drawing={p.sections.map} occupancy={p.sections.occupancy} />
        </Suspense>
      )}
      {p.sections.prices && <Prices api={api} slug={slug} />}
      {(p.access_notes || p.lights) && (
        <Section title={t("profile.access")}>
          {p.access_notes && <Text size="sm">{p.access_notes}</Text>}
          {p.lights && <Text size="sm">{p.lights}</Text>}
        </Section>
      )}
      <Section title={t("profile.contact")}>
        {p.address && (
          <Text size="sm">
            {[p.address.street, [p.address.postal_code, p.address.city, p.address.province].filter(Boolean).join(" ")].filter(Boolean).join(", ")}
          </Text>
        )}
        {p.phone && (
          <Anchor size="sm" href={`tel:${p.phone.replace(/\s/g, "")}`} underline="always">
            {p.phone}
          </Anchor>
        )}
        {p.email && (
          <Anchor size="sm" href={`mailto:${p.email}`} underline="always">
            {p.email}
          </Anchor>
        )}
        {p.office_hours && p.office_hours.length > 0 && (
          <>
            <Text size="sm" fw={600}>
              {t("profile.hours")}
            </Text>
            {p.office_hours.map((h) => (
              <Text size="sm" key={`${h.weekday}-${h.from}`}>
                {t(`profile.weekday.${h.weekday}`)}: {h.from}–{h.to}
              </Text>
            ))}
          </>
        )}
      </Section>
    </Stack>
  );
}
