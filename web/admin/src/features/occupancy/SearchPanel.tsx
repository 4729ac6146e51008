// Placement search: a boat's size and nights in, the solver's answers out; every answer is lit
// on the grid and one click takes the planner to the first one that fits.
import { Alert, Anchor, Button, Card, Group, NumberInput, Stack, Text, TextInput, Title, UnstyledButton } from "@mantine/core";
import { useMutation } from "@tanstack/react-query";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { searchOccupancy, useCreateBlock, type OccupancySolution } from "./api";
import { addDays } from "./layout";

export interface SearchQuery {
  loaCm: number;
  beamCm: number;
  draftCm?: number;
  arrival: string;
  departure: string;
}

function cm(m: number | string): number | undefined {
  const n = typeof m === "number" ? m : Number(String(m).replace(",", "."));
  return Number.isFinite(n) && n > 0 ? Math.round(n * 100) : undefined;
}

export function SearchPanel(props: {
  api: Api;
  marinaId: string;
  today: string;
  onResults: (solutions: readonly OccupancySolution[]) => void;
  onShow: (s: OccupancySolution) => void;
}) {
  const { api, marinaId } = props;
  const { t, i18n } = useTranslation();
  const [loa, setLoa] = useState<number | string>(12);
  const [beam, setBeam] = useState<number | string>(4);
  const [draft, setDraft] = useState<number | string>("");
  const [arrival, setArrival] = useState(props.today);
  const [departure, setDeparture] = useState(addDays(props.today, 3));
  const search = useMutation({
    mutationFn: (q: SearchQuery) =>
      searchOccupancy(api, marinaId, {
        purpose: "transit",
        arrival: q.arrival,
        departure: q.departure,
        vessel: { loa_cm: q.loaCm, beam_cm: q.beamCm, ...(q.draftCm !== undefined ? { draft_cm: q.draftCm } : {}) },
        resource_types: ["berth"],
        limit: 20,
      }),
    onSuccess: (r) => props.onResults(r.solutions),
    onError: (err) => handleProblem(t, err),
  });
  const blockKey = useActionKey();
  const block = useCreateBlock(api, marinaId, blockKey);
  const date = (d: string) => formatCivilDate(d, i18n.language);
  const sep = i18n.language === "it" ? "," : ".";
  const loaCm = cm(loa);
  const beamCm = cm(beam);
  const badDates = departure <= arrival;
  const solutions = search.data?.solutions ?? [];

  return (
    <Card withBorder padding="md" component="section" aria-labelledby="placement-search-title">
      <Title order={2} size="h4" id="placement-search-title">
        {t("occupancy.search.title")}
      </Title>
      <Text size="sm" c="gray.7" mb="sm">
        {t("occupancy.search.intro")}
      </Text>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (loaCm === undefined || beamCm === undefined || badDates) return;
          search.mutate({ loaCm, beamCm, draftCm: cm(draft), arrival, departure });
        }}
      >
        <Stack gap="xs">
          <Group grow align="flex-start" wrap="wrap">
            <NumberInput label={t("occupancy.search.loa")} required min={1} decimalScale={2} decimalSeparator={sep} value={loa} onChange={setLoa} miw={90} />
            <NumberInput label={t("occupancy.search.beam")} required min={0.5} decimalScale={2} decimalSeparator={sep} value={beam} onChange={setBeam} miw={90} />
            <NumberInput label={t("occupancy.search.draft")} min={0} decimalScale={2} decimalSeparator={sep} value={draft} onChange={setDraft} miw={90} />
          </Group>
          <Group grow align="flex-start" wrap="wrap">
            <TextInput type="date" label={t("occupancy.search.arrival")} required value={arrival} onChange={(e) => setArrival(e.currentTarget.value)} miw={140} />
            <TextInput
              type="date"
              label={t("occupancy.search.departure")}
              required
              value={departure}
              onChange={(e) => setDeparture(e.currentTarget.value)}
              error={badDates ? t("occupancy.search.departureBeforeArrival") : undefined}
              miw={140}
            />
          </Group>
          <Group>
            <Button type="submit" loading={search.isPending} disabled={loaCm === undefined || beamCm === undefined || badDates}>
              {t("occupancy.search.submit")}
            </Button>
            {solutions.length > 0 && (
              <Button variant="light" onClick={() => props.onShow(solutions[0]!)}>
                {t("occupancy.search.openFirst")}
              </Button>
            )}
          </Group>
        </Stack>
      </form>
      {search.data && (
        <Stack gap={4} mt="sm" aria-live="polite">
          <Text size="xs" c="gray.7">
            {t("occupancy.search.considered", { count: search.data.considered })}
          </Text>
          {solutions.length === 0 && <Alert color="yellow">{t("occupancy.search.none")}</Alert>}
          {solutions.length > 0 && loaCm !== undefined && beamCm !== undefined && (
            // The contracts area's new transit dialog, opened with the same nights and size.
            <Anchor size="sm" href={`contracts?${new URLSearchParams({ tab: "transits", new: "transit", arrival, departure, loa: String(loaCm), beam: String(beamCm) })}`}>
              {t("occupancy.search.newTransit")}
            </Anchor>
          )}
          <ul style={{ listStyle: "none", margin: 0, padding: 0 }} data-testid="search-results">
            {solutions.map((s) => {
              const codes = s.segments.map((g) => g.code).join(" → ");
              const first = s.segments[0]!;
              const last = s.segments[s.segments.length - 1]!;
              return (
                <li key={s.key}>
                  <Group justify="space-between" wrap="nowrap" gap="xs" py={2}>
                    <UnstyledButton onClick={() => props.onShow(s)} aria-label={t("occupancy.search.show", { codes })} style={{ fontSize: 14 }}>
                      <Text span fw={600}>
                        {t("occupancy.search.solution", { codes, from: date(first.first_night), to: date(last.last_night) })}
                      </Text>
                      {s.pricing && (
                        <Text span size="sm">
                          {" "}
                          · {formatMoney(s.pricing.total_cents, "EUR", i18n.language)}
                        </Text>
                      )}
                      {s.fit.warnings.length > 0 && (
                        <Text span size="xs" c="gray.8">
                          {" "}
                          · ⚠ {t("occupancy.search.warnings")}
                        </Text>
                      )}
                    </UnstyledButton>
                    <Button
                      size="compact-xs"
                      variant="default"
                      loading={block.isPending && block.variables?.target.resource_id === first.resource_id}
                      aria-label={`${t("occupancy.search.block")} ${codes}`}
                      onClick={() =>
                        block.mutate(
                          {
                            target: { resource_id: first.resource_id, resource_type: first.resource_type },
                            from: first.first_night,
                            to: first.last_night,
                            reason: t("occupancy.search.blockReason"),
                          },
                          {
                            onSuccess: () => notifications.show({ color: "green", message: t("occupancy.search.blocked", { code: first.code }) }),
                            onError: (err) => handleProblem(t, err),
                          },
                        )
                      }
                    >
                      {t("occupancy.search.block")}
                    </Button>
                  </Group>
                </li>
              );
            })}
          </ul>
        </Stack>
      )}
    </Card>
  );
}
