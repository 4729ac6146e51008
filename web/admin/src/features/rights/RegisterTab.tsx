// The register of berth rights: filters in the URL, rows that open the right, and a new right
// recorded with its berth, period and holders.
import { Button, Group, Modal, Paper, Select, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateRight, useRights, type Right, type RightKind } from "./api";
import { CustomerPicker, StateBadge, useFormat } from "./common";
import { BerthPicker, HoldersEditor, holderShares, newHolderRow, type HolderRow } from "./parts";
import type { RightsTabProps } from "./RightsPage";
import { RIGHT_STATES } from "./search";

export const RIGHT_KINDS: readonly RightKind[] = ["ownership_share", "long_term_use", "membership"];

export function holdersText(r: Pick<Right, "holders">): string {
  return r.holders.map((h) => `${h.customer.display_name ?? h.customer.id} (${h.share_millis}‰)`).join(", ");
}

export function RegisterTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const f = { status: search.status, customer: search.customer };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useRights(props.api, props.marinaId, f, pages.cursor);
  const [creating, setCreating] = useState(false);

  const columns: Column<Right>[] = [
    { id: "berth", header: t("rights.right.berth"), cell: (r) => <span style={{ whiteSpace: "nowrap" }}>{r.berth_code ?? "—"}</span> },
    { id: "holders", header: t("rights.right.holders"), cell: (r) => holdersText(r) },
    { id: "kind", header: t("rights.right.kind"), cell: (r) => t(`rights.kinds.${r.kind}`), wide: true },
    { id: "from", header: t("rights.right.from"), cell: (r) => fmt.date(r.from_on), wide: true },
    { id: "to", header: t("rights.right.to"), cell: (r) => fmt.date(r.to_on), wide: true },
    {
      id: "status",
      header: t("rights.right.status"),
      cell: (r) => (
        <Group gap={4} wrap="nowrap">
          <StateBadge state={r.status} label={t(`rights.rightStates.${r.status}`)} />
          {r.unpaid_fees && <StateBadge state="overdue" label={t("rights.right.unpaid")} />}
          {r.active_mandate_id && <StateBadge state="mandate" label={t("rights.right.mandated")} />}
        </Group>
      ),
      // On a phone the berth and its holders say enough; a right that is not active shows muted.
      wide: true,
    },
  ];

  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Paper withBorder p="sm" component="form" role="search" aria-label={t("rights.register.filters")} onSubmit={(e) => e.preventDefault()}>
          <Group align="flex-end" gap="sm" wrap="wrap">
            <Select
              label={t("rights.right.status")}
              data={RIGHT_STATES.map((s) => ({ value: s, label: t(`rights.rightStates.${s}`) }))}
              value={search.status ?? null}
              onChange={(v) => setSearch({ status: (v ?? undefined) as typeof search.status })}
              clearable
              placeholder={t("rights.common.all")}
              w={170}
            />
            <CustomerPicker
              api={props.api}
              marinaId={props.marinaId}
              label={t("rights.right.holder")}
              value={search.customer}
              onChange={(id) => setSearch({ customer: id })}
              w={240}
            />
          </Group>
        </Paper>
        <Button onClick={() => setCreating(true)}>{t("rights.register.new")}</Button>
      </Group>
      <DataTable
        label={t("rights.register.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(r) => r.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(r) => void navigate({ to: "/$marina/rights/$rightId", params: { marina: props.slug, rightId: r.id } })}
        rowName={(r) => t("rights.right.titleOf", { berth: r.berth_code ?? r.berth.resource_id })}
        rowTone={(r) => (r.status === "active" ? undefined : "muted")}
        empty={{ title: t("rights.register.empty"), hint: t("rights.register.emptyHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
      {creating && (
        <CreateRightDialog
          api={props.api}
          marinaId={props.marinaId}
          onClose={() => setCreating(false)}
          onCreated={(r) => void navigate({ to: "/$marina/rights/$rightId", params: { marina: props.slug, rightId: r.id } })}
        />
      )}
    </Stack>
  );
}

function CreateRightDialog(props: { api: Api; marinaId: string; onClose: () => void; onCreated: (r: Right) => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateRight(props.api, props.marinaId, action);
  const [berth, setBerth] = useState<string | undefined>();
  const [kind, setKind] = useState<RightKind>("ownership_share");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [deed, setDeed] = useState("");
  const [holders, setHolders] = useState<HolderRow[]>([newHolderRow("1000")]);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    const shares = holderShares(holders);
    const local: Record<string, string> = {};
    if (berth === undefined) local.berth_id = t("rights.common.required");
    if (from === "") local.from_on = t("rights.common.required");
    if (shares === undefined) local.holders = t("rights.holders.mustSum");
    setErrors(local);
    if (Object.keys(local).length > 0 || shares === undefined || berth === undefined) return;
    create.mutate(
      { berth_id: berth, kind, from_on: from, to_on: to || undefined, holders: shares, title: deed.trim() ? { deed: deed.trim() } : undefined },
      {
        onSuccess: (r) => {
          notifications.show({ color: "green", message: t("rights.register.created") });
          props.onCreated(r);
        },
        onError: (err) => handleProblem(t, err, { fields: ["berth_id", "from_on", "to_on", "holders", "kind"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("rights.register.new")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Group grow align="flex-start" wrap="wrap">
            <BerthPicker api={props.api} marinaId={props.marinaId} label={t("rights.right.berth")} value={berth} onChange={(id) => setBerth(id)} required error={errors.berth_id} />
            <Select
              label={t("rights.right.kind")}
              data={RIGHT_KINDS.map((k) => ({ value: k, label: t(`rights.kinds.${k}`) }))}
              value={kind}
              onChange={(v) => v && setKind(v as RightKind)}
              allowDeselect={false}
              withAsterisk
              error={errors.kind}
            />
          </Group>
          <Group grow align="flex-start" wrap="wrap">
            <TextInput type="date" label={t("rights.right.from")} value={from} onChange={(e) => setFrom(e.currentTarget.value)} withAsterisk error={errors.from_on} />
            <TextInput type="date" label={t("rights.right.to")} value={to} onChange={(e) => setTo(e.currentTarget.value)} error={errors.to_on} />
          </Group>
          <TextInput label={t("rights.right.deed")} value={deed} onChange={(e) => setDeed(e.currentTarget.value)} />
          <Text size="sm" fw={600}>
            {t("rights.holders.title")}
          </Text>
          <HoldersEditor
            api={props.api}
            marinaId={props.marinaId}
            rows={holders}
            onChange={(r) => {
              setHolders(r);
              setErrors(({ holders: _, ...rest }) => rest);
            }}
            error={errors.holders}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.register.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
