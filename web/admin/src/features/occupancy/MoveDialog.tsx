// The move of one stay, whether it came from a drop on the grid or from the detail's button:
// the server checks the placement first and the dialog shows its reasons when it does not fit;
// only a placement that fits can be confirmed, and the move then carries its Idempotency-Key.
import { Alert, Button, Group, List, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { handleProblem, problemOf, problemTitle } from "@vorlo/shared/ui/problems";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { checkPlacement, useMoveAllocation, type MoveResult, type PlacementCheck } from "./api";
import { isCivilDate, type BerthRow } from "./layout";

export interface MovingStay {
  id: string;
  version: number;
  first_night: string;
  last_night: string;
  resource_id: string;
  vessel?: { name: string };
}

export function MoveDialog(props: {
  api: Api;
  marinaId: string;
  stay: MovingStay;
  targetId?: string;
  berths: readonly BerthRow[];
  today: string;
  onClose: () => void;
  onChecked?: (targetId: string, ok: boolean) => void;
  /** The vessel of a stay shown in the planner, to name who holds the nights in a conflict. */
  vesselOf?: (allocationId: string) => string | undefined;
  onMoved: (result: MoveResult, target: BerthRow) => void;
}) {
  const { api, marinaId, stay, berths, onChecked } = props;
  const { t, i18n } = useTranslation();
  const key = useActionKey();
  const move = useMoveAllocation(api, marinaId, key);
  const [targetId, setTargetId] = useState<string | null>(props.targetId ?? null);
  const earliest = stay.first_night > props.today ? stay.first_night : props.today;
  const [fromNight, setFromNight] = useState(earliest);
  const [toNight, setToNight] = useState(stay.last_night);
  const target = berths.find((b) => b.id === targetId);
  const datesOk = isCivilDate(fromNight) && isCivilDate(toNight) && fromNight <= toNight;

  const check = useQuery({
    queryKey: ["occupancy", marinaId, "check", stay.id, stay.version, targetId, fromNight, toNight],
    queryFn: () =>
      checkPlacement(api, marinaId, {
        allocation_id: stay.id,
        from_night: fromNight,
        to_night: toNight,
        target: { resource_id: targetId!, resource_type: "berth" },
      }),
    enabled: targetId !== null && targetId !== stay.resource_id && datesOk,
    retry: false,
    staleTime: 0,
  });
  useEffect(() => {
    if (check.data && targetId) onChecked?.(targetId, check.data.ok);
  }, [check.data, targetId, onChecked]);

  const submit = () => {
    if (!target || !check.data?.ok) return;
    move.mutate(
      {
        allocation_id: stay.id,
        version: stay.version,
        target: { resource_id: target.id, resource_type: "berth" },
        from_night: fromNight,
        ...(toNight < stay.last_night ? { to_night: toNight } : {}),
      },
      {
        onSuccess: (result) => props.onMoved(result, target),
        onError: (err) => handleProblem(t, err),
      },
    );
  };

  const date = (d: string) => formatCivilDate(d, i18n.language);
  const vessel = stay.vessel?.name ?? t("occupancy.detail.title");
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("occupancy.move.title", { vessel })}
      centered
      size="lg"
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Select
            label={t("occupancy.move.target")}
            required
            searchable
            data={berths.filter((b) => b.id !== stay.resource_id).map((b) => ({ value: b.id, label: `${b.code} · ${b.group}` }))}
            value={targetId}
            onChange={setTargetId}
            limit={60}
          />
          <Group grow align="flex-start">
            <TextInput
              type="date"
              label={t("occupancy.move.fromNight")}
              required
              value={fromNight}
              min={earliest}
              max={stay.last_night}
              onChange={(e) => setFromNight(e.currentTarget.value)}
            />
            <TextInput
              type="date"
              label={t("occupancy.move.toNight")}
              required
              value={toNight}
              min={fromNight}
              max={stay.last_night}
              onChange={(e) => setToNight(e.currentTarget.value)}
            />
          </Group>
          <div aria-live="polite">
            {check.isFetching && <Text size="sm">{t("occupancy.move.checking")}</Text>}
            {check.isError && (
              <Alert color="red" title={t("occupancy.move.checkFailed")}>
                {problemTitle(t, problemOf(check.error))}
                {problemOf(check.error).detail ? ` — ${problemOf(check.error).detail}` : ""}
              </Alert>
            )}
            {check.data && !check.isFetching && <CheckAnswer check={check.data} date={date} vesselOf={props.vesselOf} />}
          </div>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("occupancy.move.cancel")}
            </Button>
            <Button type="submit" disabled={!check.data?.ok || check.isFetching} loading={move.isPending}>
              {t("occupancy.move.confirm")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function metres(cm: number | undefined, locale: string): string {
  return cm === undefined ? "?" : (cm / 100).toLocaleString(locale, { maximumFractionDigits: 2 });
}

/** The server's answer to a placement check, in words: why it does not fit, or that it does. */
export function CheckAnswer({
  check,
  date,
  vesselOf,
}: {
  check: PlacementCheck;
  date: (d: string) => string;
  vesselOf?: (allocationId: string) => string | undefined;
}) {
  const { t, i18n } = useTranslation();
  const fitText = (i: { code: string; actual_cm?: number; limit_cm?: number }) =>
    t(`occupancy.move.fit.${i.code}`, { defaultValue: i.code }) +
    (i.limit_cm !== undefined ? ` (${t("occupancy.move.measure", { actual: metres(i.actual_cm, i18n.language), limit: metres(i.limit_cm, i18n.language) })})` : "");
  if (check.ok) {
    return (
      <Alert color="green" title={t("occupancy.move.fits")} data-testid="check-answer" data-ok="true">
        {check.fit.warnings.length > 0 && (
          <Text size="sm">
            {t("occupancy.move.warnings")} {check.fit.warnings.map(fitText).join("; ")}
          </Text>
        )}
      </Alert>
    );
  }
  return (
    <Alert color="red" title={t("occupancy.move.doesNotFit")} data-testid="check-answer" data-ok="false">
      <List size="sm">
        {check.conflicts.map((c, i) => (
          <List.Item key={`c${i}`}>
            {[...new Set(c.allocation_ids.map((id) => vesselOf?.(id)).filter((v): v is string => !!v))].join(", ")}{" "}
            {t("occupancy.move.conflict", { from: date(c.from), to: date(c.to) })}
          </List.Item>
        ))}
        {check.fit.blocking.map((f, i) => (
          <List.Item key={`f${i}`}>{fitText(f)}</List.Item>
        ))}
        {check.closure_id && <List.Item>{t("occupancy.move.closure")}</List.Item>}
        {check.placement_error && <List.Item>{t(`problems.${check.placement_error}`, { defaultValue: check.placement_error })}</List.Item>}
      </List>
    </Alert>
  );
}
