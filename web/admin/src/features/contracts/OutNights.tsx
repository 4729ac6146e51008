// A charter's out-nights: the stretches of nights when the company's boats are away on charter,
// for the whole contract or one of its berths. They inform the desk (the berth is empty but still
// the company's); they neither free the berth nor change the price.
import { ActionIcon, Button, Group, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import type { Schemas } from "@vorlo/shared/api/client";
import { useTranslation } from "react-i18next";
import { useFormat } from "./common";
import { outNightProblem, type OutNight } from "./model";

export const outNightsInput = (list: readonly OutNight[]): Schemas["OutNightInput"][] =>
  list.map((o) => ({ from: o.from, to: o.to, ...(o.berthId ? { berth_id: o.berthId } : {}) }));

/** The stretches being written for a new charter; berths are those chosen for its boats. */
export function OutNightsEditor(props: {
  value: OutNight[];
  onChange: (v: OutNight[]) => void;
  startsOn: string;
  endsOn: string;
  berths: { id: string; code: string }[];
}) {
  const { t } = useTranslation();
  const set = (i: number, o: Partial<OutNight>) => props.onChange(props.value.map((x, j) => (j === i ? { ...x, ...o } : x)));
  return (
    <Stack gap="xs" data-testid="out-nights">
      <Group justify="space-between">
        <Text size="sm" fw={600}>
          {t("contracts.outNights.title")}
        </Text>
        <Button size="compact-sm" variant="default" onClick={() => props.onChange([...props.value, { from: props.startsOn, to: props.startsOn }])}>
          {t("contracts.outNights.add")}
        </Button>
      </Group>
      <Text size="xs" c="gray.7">
        {t("contracts.outNights.hint")}
      </Text>
      {props.value.map((o, i) => {
        const problem = outNightProblem(o, props.startsOn, props.endsOn);
        return (
          <Group key={i} align="flex-start" wrap="wrap" gap="xs">
            <TextInput
              type="date"
              label={t("contracts.outNights.from")}
              required
              value={o.from}
              onChange={(e) => set(i, { from: e.currentTarget.value })}
              error={problem === "outside" ? t("contracts.outNights.outside") : undefined}
              miw={140}
              style={{ flex: 1 }}
            />
            <TextInput
              type="date"
              label={t("contracts.outNights.to")}
              required
              value={o.to}
              onChange={(e) => set(i, { to: e.currentTarget.value })}
              error={problem === "order" ? t("contracts.outNights.order") : undefined}
              miw={140}
              style={{ flex: 1 }}
            />
            <Select
              label={t("contracts.outNights.berth")}
              placeholder={t("contracts.outNights.allBerths")}
              data={props.berths.map((b) => ({ value: b.id, label: b.code }))}
              value={o.berthId ?? null}
              onChange={(v) => set(i, { berthId: v ?? undefined })}
              error={o.berthId !== undefined && !props.berths.some((b) => b.id === o.berthId) ? t("contracts.outNights.berthGone") : undefined}
              clearable
              comboboxProps={{ withinPortal: true }}
              miw={120}
              style={{ flex: 1 }}
            />
            <ActionIcon
              variant="default"
              size="lg"
              mt={25}
              aria-label={t("contracts.outNights.remove", { n: i + 1 })}
              onClick={() => props.onChange(props.value.filter((_, j) => j !== i))}
            >
              ×
            </ActionIcon>
          </Group>
        );
      })}
    </Stack>
  );
}

/** The stretches stored on a charter contract, named by their berth's code where they have one. */
export function OutNightsList({ list, codeOf }: { list: readonly Schemas["OutNights"][]; codeOf: (berthId: string) => string | undefined }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
    <Stack gap={4} data-testid="charter-out-nights">
      <Text size="sm" fw={600}>
        {t("contracts.outNights.title")}
      </Text>
      {list.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("contracts.outNights.none")}
        </Text>
      ) : (
        <Table aria-label={t("contracts.outNights.title")} verticalSpacing={4} withRowBorders={false} maw={520}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("contracts.outNights.from")}</Table.Th>
              <Table.Th>{t("contracts.outNights.to")}</Table.Th>
              <Table.Th>{t("contracts.outNights.berth")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {list.map((o, i) => (
              <Table.Tr key={i}>
                <Table.Td>{fmt.date(o.from)}</Table.Td>
                <Table.Td>{fmt.date(o.to)}</Table.Td>
                <Table.Td>{o.berth_id ? (codeOf(o.berth_id) ?? "—") : t("contracts.outNights.allBerths")}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}
