// Form pieces of the rights pages: the holders with their shares (the live sum beside them), the
// berth picker and a dialog that asks for a reason (and a day) before a destructive step.
import { ActionIcon, Button, Group, Modal, Select, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { IconTrash } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useBerthSearch } from "./api";
import { CustomerPicker } from "./common";
import { checkShares, parseMillis } from "./shares";

export interface HolderRow {
  key: string;
  customerId?: string;
  name?: string;
  share: string;
}

let rowSeq = 0;
export function newHolderRow(share = ""): HolderRow {
  rowSeq += 1;
  return { key: `h${rowSeq}`, share };
}

/** The holders' rows as the API takes them, or undefined while a row is incomplete or the shares do not add up. */
export function holderShares(rows: readonly HolderRow[]): { customer_id: string; share_millis: number }[] | undefined {
  if (!checkShares(rows.map((r) => r.share)).ok || rows.some((r) => r.customerId === undefined)) return undefined;
  return rows.map((r) => ({ customer_id: r.customerId ?? "", share_millis: parseMillis(r.share) ?? 0 }));
}

/** Holders and their thousandths, with the sum to 1000 shown as they are typed. */
export function HoldersEditor(props: {
  api: Api;
  marinaId: string;
  rows: HolderRow[];
  onChange: (rows: HolderRow[]) => void;
  error?: string;
}) {
  const { t } = useTranslation();
  const check = checkShares(props.rows.map((r) => r.share));
  const set = (i: number, patch: Partial<HolderRow>) => props.onChange(props.rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  return (
    <Stack gap={6} role="group" aria-label={t("rights.holders.title")}>
      {props.rows.map((r, i) => (
        <Group key={r.key} gap="xs" align="flex-end" wrap="nowrap">
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("rights.holders.customer", { n: i + 1 })}
            value={r.customerId}
            valueName={r.name}
            onChange={(id, name) => set(i, { customerId: id, name })}
            required
            w="100%"
          />
          <TextInput
            label={t("rights.holders.share", { n: i + 1 })}
            value={r.share}
            onChange={(e) => set(i, { share: e.currentTarget.value })}
            inputMode="numeric"
            withAsterisk
            w={130}
            error={check.invalid.includes(i) && r.share !== "" ? t("rights.holders.shareInvalid") : undefined}
          />
          <ActionIcon
            variant="subtle"
            color="red"
            size="lg"
            mb={2}
            aria-label={t("rights.holders.remove", { n: i + 1 })}
            disabled={props.rows.length <= 1}
            onClick={() => props.onChange(props.rows.filter((_, j) => j !== i))}
          >
            <IconTrash size={18} />
          </ActionIcon>
        </Group>
      ))}
      <Group justify="space-between" wrap="wrap">
        <Button
          variant="subtle"
          size="xs"
          onClick={() => props.onChange([...props.rows, newHolderRow(check.missing > 0 ? String(check.missing) : "")])}
          disabled={props.rows.length >= 20}
        >
          {t("rights.holders.add")}
        </Button>
        <Text size="sm" fw={600} c={check.sum === 1000 ? undefined : "red.8"} aria-live="polite" data-testid="holders-sum">
          {t("rights.holders.sum", { sum: check.sum })}
          {check.sum !== 1000 && ` · ${t(check.missing > 0 ? "rights.holders.missing" : "rights.holders.over", { n: Math.abs(check.missing) })}`}
        </Text>
      </Group>
      {props.error && (
        <Text size="sm" c="red.8" role="alert">
          {props.error}
        </Text>
      )}
    </Stack>
  );
}

/** Picks a berth of the marina by its code. */
export function BerthPicker(props: {
  api: Api;
  marinaId: string;
  label: string;
  value: string | undefined;
  onChange: (id: string | undefined, code: string | undefined) => void;
  required?: boolean;
  error?: ReactNode;
  w?: number | string;
  exclude?: ReadonlySet<string>;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 200);
  const found = useBerthSearch(props.api, props.marinaId, q);
  const options = (found.data?.items ?? []).filter((b) => !props.exclude?.has(b.id)).map((b) => ({ value: b.id, label: b.code }));
  return (
    <Select
      label={props.label}
      placeholder={t("rights.common.berthSearch")}
      data={options}
      value={props.value ?? null}
      onChange={(v, o) => props.onChange(v ?? undefined, o?.label)}
      searchable
      searchValue={search}
      onSearchChange={setSearch}
      filter={({ options: o }) => o}
      nothingFoundMessage={t("rights.common.noBerth")}
      withAsterisk={props.required}
      error={props.error}
      w={props.w}
      comboboxProps={{ withinPortal: true }}
    />
  );
}

/** Asks before a step that cannot be undone: what it does, a reason and, when it takes one, a day. */
export function ConfirmDialog(props: {
  title: string;
  explain: ReactNode;
  confirm: string;
  danger?: boolean;
  withReason?: boolean;
  reasonRequired?: boolean;
  withDate?: { label: string; initial: string };
  busy: boolean;
  onConfirm: (v: { reason: string; on?: string }) => void;
  onClose: () => void;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [on, setOn] = useState(props.withDate?.initial ?? "");
  const [error, setError] = useState<string | undefined>();
  return (
    <Modal opened onClose={props.onClose} title={props.title} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (props.reasonRequired && reason.trim() === "") {
            setError(t("rights.common.reasonRequired"));
            return;
          }
          props.onConfirm({ reason: reason.trim(), on: props.withDate ? on : undefined });
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{props.explain}</Text>
          {props.children}
          {props.withDate && (
            <TextInput type="date" label={props.withDate.label} value={on} onChange={(e) => setOn(e.currentTarget.value)} withAsterisk required />
          )}
          {props.withReason && (
            <Textarea
              label={t("rights.common.reason")}
              withAsterisk={props.reasonRequired}
              value={reason}
              onChange={(e) => setReason(e.currentTarget.value)}
              error={error}
              autosize
              minRows={2}
              data-autofocus
            />
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color={props.danger ? "red" : undefined} loading={props.busy}>
              {props.confirm}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
