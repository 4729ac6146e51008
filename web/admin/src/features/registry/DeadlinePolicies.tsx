// How early the office hears of each kind of deadline and through which channels, edited as one
// table and saved together; the server checks every row and its errors land on their row.
import { Button, Checkbox, Group, Modal, Stack, Table, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import type { Scope } from "./api";
import { registryPageTexts } from "./catalogue.pages";
import { parseLeadDays } from "./importFile";
import { DEADLINE_CHANNELS, useDeadlinePolicies, useReplaceDeadlinePolicies, type DeadlineChannel, type DeadlinePolicy } from "./officeApi";
import { ScrollTable } from "./parts";

interface Row {
  kind: DeadlinePolicy["kind"];
  days: string;
  channels: DeadlineChannel[];
}

function PoliciesForm({ scope, policies, onClose, canEdit }: { scope: Scope; policies: readonly DeadlinePolicy[]; onClose: () => void; canEdit: boolean }) {
  const { t } = usePageTexts(registryPageTexts);
  const [rows, setRows] = useState<Row[]>(() =>
    policies.map((p) => ({ kind: p.kind, days: p.lead_days.join(", "), channels: [...(p.channels ?? ["panel"])] })),
  );
  const [errors, setErrors] = useState<Record<string, string>>({});
  const replace = useReplaceDeadlinePolicies(scope);
  const set = (i: number, patch: Partial<Row>) => {
    setRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
    setErrors((e) => {
      const next = { ...e };
      delete next[rows[i]!.kind];
      return next;
    });
  };
  const save = () => {
    const bad: Record<string, string> = {};
    const items = rows.map((r) => {
      const days = parseLeadDays(r.days);
      if (days === undefined || days.length > 5 || days.some((d) => d < 1 || d > 730)) bad[r.kind] = t("registry.policies.daysInvalid");
      return { kind: r.kind, lead_days: days ?? [], channels: r.channels };
    });
    setErrors(bad);
    if (Object.keys(bad).length > 0) return;
    replace.mutate(items, {
      onSuccess: () => {
        notifications.show({ color: "teal", message: t("registry.policies.saved") });
        onClose();
      },
      onError: (err) => {
        const p = problemOf(err);
        const onRows: Record<string, string> = {};
        for (const e of p.errors ?? []) {
          const m = /^items\[(\d+)\]/.exec(e.field);
          const row = m ? rows[Number(m[1])] : undefined;
          if (row) onRows[row.kind] = t("registry.policies.daysInvalid");
        }
        if (Object.keys(onRows).length > 0) setErrors(onRows);
        else handleProblem(t, err);
      },
    });
  };
  return (
    <Stack
      gap="sm"
      component="form"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <Text size="sm">{t("registry.policies.intro")}</Text>
      <ScrollTable label={t("registry.policies.table")}>
        <Table verticalSpacing={4} aria-label={t("registry.policies.table")}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th scope="col">{t("registry.policies.kind")}</Table.Th>
              <Table.Th scope="col">{t("registry.policies.days")}</Table.Th>
              {DEADLINE_CHANNELS.map((c) => (
                <Table.Th scope="col" key={c} ta="center">
                  {t(`registry.policies.channels.${c}`)}
                </Table.Th>
              ))}
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r, i) => {
              const kind = t(`registry.deadlines.kinds.${r.kind}`, { defaultValue: r.kind });
              return (
                <Table.Tr key={r.kind}>
                  <Table.Th scope="row" fw={500}>
                    {kind}
                  </Table.Th>
                  <Table.Td miw={140}>
                    <TextInput
                      size="xs"
                      aria-label={t("registry.policies.daysFor", { kind })}
                      value={r.days}
                      onChange={(e) => set(i, { days: e.currentTarget.value })}
                      error={errors[r.kind]}
                      readOnly={!canEdit}
                      inputMode="numeric"
                    />
                  </Table.Td>
                  {DEADLINE_CHANNELS.map((c) => (
                    <Table.Td key={c} ta="center">
                      <Checkbox
                        aria-label={t("registry.policies.channelFor", { kind, channel: t(`registry.policies.channels.${c}`) })}
                        checked={r.channels.includes(c)}
                        disabled={!canEdit}
                        onChange={(e) =>
                          set(i, { channels: e.currentTarget.checked ? [...r.channels, c] : r.channels.filter((x) => x !== c) })
                        }
                        style={{ display: "inline-block" }}
                      />
                    </Table.Td>
                  ))}
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </ScrollTable>
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          {t(canEdit ? "common.cancel" : "common.close")}
        </Button>
        {canEdit && (
          <Button type="submit" loading={replace.isPending}>
            {t("registry.policies.save")}
          </Button>
        )}
      </Group>
    </Stack>
  );
}

export function DeadlinePoliciesDialog({ scope, onClose, canEdit }: { scope: Scope; onClose: () => void; canEdit: boolean }) {
  const { t } = usePageTexts(registryPageTexts);
  const policies = useDeadlinePolicies(scope);
  return (
    <Modal opened onClose={onClose} title={t("registry.policies.title")} size="xl" closeButtonProps={{ "aria-label": t("common.close") }}>
      {policies.data === undefined ? (
        <LoadingRows rows={8} />
      ) : (
        <PoliciesForm scope={scope} policies={policies.data.items} onClose={onClose} canEdit={canEdit} />
      )}
    </Modal>
  );
}
