// A berth's panel: what it is (dimensions, category, pier, services) and what it is doing the
// chosen night (who is there, their contract, fit, deadlines, anomalies), linking each record.
import { ActionIcon, Anchor, Badge, Divider, Group, Paper, Stack, Text, Title } from "@mantine/core";
import { IconX } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { STATE_LOOK, stateBackground } from "@vorlo/shared/ui/occupancy";
import type { Berth, DayElement, MapDocument } from "./api";
import type { Place } from "./geometry";
import { metres, stateOf } from "./looks";

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Group gap="xs" wrap="nowrap" align="flex-start">
      <Text size="sm" c="gray.7" w={120} style={{ flexShrink: 0 }}>
        {label}
      </Text>
      <Text size="sm" component="div" style={{ minWidth: 0 }}>
        {children}
      </Text>
    </Group>
  );
}

function RecordLink({ to, params, children }: { to: string; params: Record<string, string>; children: ReactNode }) {
  return (
    <Anchor component={Link} to={to as never} params={params as never} size="sm">
      {children}
    </Anchor>
  );
}

export function PlacePanel(props: {
  slug: string;
  doc: MapDocument;
  place: Place;
  element: DayElement | undefined;
  date: string;
  groupNames: ReadonlyMap<string, string>;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const { place, element: e, doc, slug } = props;
  const lang = i18n.language;
  const berth: Berth | undefined = place.type === "berth" ? doc.berths.find((b) => b.id === place.id) : undefined;
  const structure = berth?.structure_id !== undefined ? doc.structures.find((s) => s.id === berth.structure_id) : undefined;
  const state = stateOf(e);
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    heading.current?.focus();
  }, [place.id]);
  const date = (d: string) => formatCivilDate(d, lang);

  return (
    <Paper
      withBorder
      p="md"
      radius="md"
      component="section"
      aria-label={t("harbour.panel.region", { code: place.code })}
      data-testid="place-panel"
    >
      <Stack gap="sm">
        <Group justify="space-between" wrap="nowrap" align="flex-start">
          <Stack gap={2}>
            <Text size="xs" c="gray.7">
              {t(`harbour.panel.${place.type}`)}
            </Text>
            <Title order={2} size="h3" ref={heading} tabIndex={-1} style={{ outline: "none" }}>
              {place.code}
            </Title>
          </Stack>
          <ActionIcon variant="subtle" color="dark" aria-label={t("harbour.panel.close")} onClick={props.onClose}>
            <IconX size={18} />
          </ActionIcon>
        </Group>
        <Group gap="xs">
          <Badge
            variant="outline"
            color="dark"
            radius="sm"
            leftSection={
              <span
                aria-hidden
                style={{
                  display: "inline-block",
                  width: 12,
                  height: 10,
                  border: `1.5px solid ${STATE_LOOK[state].stroke}`,
                  background: stateBackground(state),
                }}
              />
            }
          >
            {t(`occupancy.states.${state}`)}
          </Badge>
          {e?.arrival_today === true && (
            <Badge color="green.9" variant="light">
              {t("occupancy.movements.arriving")}
            </Badge>
          )}
          {e?.departure_today === true && (
            <Badge color="red.9" variant="light">
              {t("occupancy.movements.leaving")}
            </Badge>
          )}
        </Group>

        <Stack gap={4}>
          <Row label={t("harbour.panel.dimensions")}>
            {t("harbour.panel.dimensionsValue", { length: metres(place.lengthCm, lang), width: metres(place.widthCm, lang) })}
          </Row>
          {berth !== undefined && (
            <>
              <Row label={t("harbour.panel.maxVessel")}>
                {t("harbour.panel.dimensionsValue", {
                  length: metres(berth.max_loa_cm ?? berth.length_cm, lang),
                  width: metres(berth.max_beam_cm ?? berth.width_cm, lang),
                })}
              </Row>
              {berth.depth_cm !== undefined && berth.depth_cm > 0 && (
                <Row label={t("harbour.panel.depth")}>{`${metres(berth.depth_cm, lang)} m`}</Row>
              )}
              <Row label={t("harbour.panel.mooring")}>{t(`harbour.mooring.${berth.mooring_type}`)}</Row>
              {berth.price_class !== undefined && berth.price_class !== "" && (
                <Row label={t("harbour.panel.category")}>{berth.price_class}</Row>
              )}
              {structure !== undefined && (
                <Row label={t("harbour.panel.structure")}>
                  {structure.name !== undefined && structure.name !== "" ? `${structure.code} · ${structure.name}` : structure.code}
                </Row>
              )}
              {berth.group_ids.length > 0 && (
                <Row label={t("harbour.panel.groups")}>{berth.group_ids.map((g) => props.groupNames.get(g) ?? g).join(", ")}</Row>
              )}
              <Row label={t("harbour.panel.utilities")}>
                {[
                  berth.power_a !== undefined ? t("harbour.panel.power", { amps: berth.power_a }) : undefined,
                  berth.water ? t("harbour.panel.water") : undefined,
                  berth.wifi ? t("harbour.panel.wifi") : undefined,
                ]
                  .filter((x) => x !== undefined)
                  .join(", ") || "—"}
              </Row>
            </>
          )}
        </Stack>

        <Divider />
        <Title order={3} size="h5">
          {t("harbour.panel.tonight", { date: date(props.date) })}
        </Title>
        {!place.active || e === undefined ? (
          <Text size="sm">{t("harbour.panel.notInDay")}</Text>
        ) : (
          <Stack gap={4}>
            {e.vessel === undefined && e.contract === undefined && state === "free" && <Text size="sm">{t("harbour.panel.free")}</Text>}
            {e.vessel !== undefined && (
              <Row label={t("harbour.panel.vessel")}>
                <RecordLink to="/$marina/registry/vessels/$id" params={{ marina: slug, id: e.vessel.id }}>
                  {e.vessel.name}
                </RecordLink>
                <Text span size="xs" c="gray.7">
                  {" "}
                  {t("harbour.panel.dimensionsValue", { length: metres(e.vessel.loa_cm, lang), width: metres(e.vessel.beam_cm, lang) })}
                </Text>
              </Row>
            )}
            {e.customer !== undefined && (
              <Row label={t("harbour.panel.customer")}>
                <RecordLink to="/$marina/registry/customers/$id" params={{ marina: slug, id: e.customer.id }}>
                  {e.customer.display_name ?? e.customer.id}
                </RecordLink>
              </Row>
            )}
            {e.contract !== undefined && (
              <Row label={t("harbour.panel.contract")}>
                <RecordLink to="/$marina/contracts/$id" params={{ marina: slug, id: e.contract.id }}>
                  {e.contract.code}
                </RecordLink>
              </Row>
            )}
            {e.hold_expires_at !== undefined && (
              <Text size="sm">
                {t("harbour.panel.holdUntil", {
                  time: new Intl.DateTimeFormat(lang, { dateStyle: "short", timeStyle: "short" }).format(new Date(e.hold_expires_at)),
                })}
              </Text>
            )}
            {e.release !== undefined && (
              <Text size="sm">{t("harbour.panel.release", { from: date(e.release.from), to: date(e.release.to) })}</Text>
            )}
            {e.presence !== undefined && (
              <Row label={t("harbour.panel.presence")}>
                {t(`harbour.presence.${e.presence.state}`)}
                {e.presence.away_days > 0 ? `, ${t("harbour.panel.away", { days: e.presence.away_days })}` : ""}
              </Row>
            )}
            {e.fit !== undefined && (
              <Row label={t("harbour.panel.fit")}>
                {t("harbour.panel.fill", { pct: Math.round(e.fit.fill_bp / 100) })}
                {e.fit.override ? ` · ${t("harbour.panel.fitOverride")}` : ""}
                {e.fit.blocking_codes.length > 0 && (
                  <Text size="sm" c="red.9">
                    {e.fit.blocking_codes.map((c) => t(`harbour.fitCode.${c}`)).join(", ")}
                  </Text>
                )}
              </Row>
            )}
            {e.deadlines !== undefined && (
              <Row label={t("harbour.panel.deadlines")}>
                <Stack gap={0}>
                  {e.deadlines.contract_ends_on !== undefined && (
                    <span>{t("harbour.panel.contractEnds", { date: date(e.deadlines.contract_ends_on) })}</span>
                  )}
                  <span>
                    {t("harbour.panel.insurance")}: {t(`harbour.deadline.${e.deadlines.insurance}`)}
                  </span>
                  <span>
                    {t("harbour.panel.documents")}: {t(`harbour.deadline.${e.deadlines.documents}`)}
                  </span>
                </Stack>
              </Row>
            )}
            <Row label={t("harbour.panel.anomalies")}>
              {e.anomalies.length === 0 ? (
                t("harbour.panel.noAnomalies")
              ) : (
                <Stack gap={0}>
                  {e.anomalies.map((a) => (
                    <Text key={a} size="sm" c="red.9">
                      {t(`harbour.anomaly.${a}`)}
                    </Text>
                  ))}
                </Stack>
              )}
            </Row>
          </Stack>
        )}
      </Stack>
    </Paper>
  );
}
