// What a work order used beyond labour: materials issued from stock (and returned), and the
// external costs of suppliers, with the price the customer pays for them.
import { ActionIcon, Button, Checkbox, Group, SegmentedControl, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconTrash } from "@tabler/icons-react";
import { useDebouncedValue } from "@mantine/hooks";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useCreateExternalCost, useCreateStockMovement, useDeleteExternalCost, useExternalCosts, useUpdateExternalCost, useStockMovements, useYardItems, type WorkOrder } from "./api";
import { useFormat, useI18nText, FORM_CONTRAST, Scroll } from "./common";
import { parseHours } from "./model";

const OPEN = ["planned", "in_progress", "on_hold", "completed", "invoiced"];

export function MaterialsSection({ api, marinaId, order }: { api: Api; marinaId: string; order: WorkOrder }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const moves = useStockMovements(api, marinaId, order.id);
  return (
    <Stack gap="md">
      {moves.isPending ? (
        <LoadingRows rows={3} />
      ) : moves.isError ? (
        <ErrorState error={moves.error} onRetry={() => void moves.refetch()} />
      ) : moves.data.items.length === 0 ? (
        <EmptyState title={t("yard.stock.none")} hint={t("yard.stock.noneHint")} />
      ) : (
        <Scroll minWidth={520} label={t("yard.order.tabs.materials")}>
          <Table aria-label={t("yard.order.tabs.materials")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("yard.stock.date")}</Table.Th>
                <Table.Th>{t("yard.stock.item")}</Table.Th>
                <Table.Th>{t("yard.stock.kind")}</Table.Th>
                <Table.Th ta="right">{t("yard.quote.qty")}</Table.Th>
                <Table.Th ta="right">{t("yard.quote.unitPrice")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {moves.data.items.map((m) => (
                <Table.Tr key={m.id}>
                  <Table.Td>{fmt.date(m.moved_on)}</Table.Td>
                  <Table.Td>{m.item_code ?? m.item_id}</Table.Td>
                  <Table.Td>
                    {t(`yard.stock.kinds.${m.kind}`, { defaultValue: m.kind })}
                    {m.late && ` · ${t("yard.common.late")}`}
                  </Table.Td>
                  <Table.Td ta="right">{fmt.qty(m.qty_milli)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(m.unit_price_cents)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Scroll>
      )}
      {OPEN.includes(order.status) && <IssueForm api={api} marinaId={marinaId} order={order} />}
    </Stack>
  );
}

function IssueForm({ api, marinaId, order }: { api: Api; marinaId: string; order: WorkOrder }) {
  const { t } = useTranslation();
  const [kind, setKind] = useState<"issue" | "return">("issue");
  const [item, setItem] = useState<string | null>(null);
  const [qty, setQty] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateStockMovement(api, marinaId, action);
  return (
    <form
        style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        const errs: Record<string, string> = {};
        if (item === null) errs.item_id = t("yard.common.required");
        const milli = parseHours(qty);
        if (milli === undefined) errs.qty_milli = t("yard.stock.badQty");
        setErrors(errs);
        if (item === null || milli === undefined) return;
        create.mutate(
          { work_order_id: order.id, item_id: item, kind, qty_milli: milli },
          {
            onSuccess: () => {
              setItem(null);
              setQty("");
            },
            onError: (err) => handleProblem(t, err, { fields: ["item_id", "qty_milli"], setFieldErrors: setErrors }),
          },
        );
      }}
    >
      <Group align="flex-end" gap="sm" wrap="wrap">
        <SegmentedControl
          value={kind}
          onChange={(v) => setKind(v as "issue" | "return")}
          data={[
            { value: "issue", label: t("yard.stock.kinds.issue") },
            { value: "return", label: t("yard.stock.kinds.return") },
          ]}
          aria-label={t("yard.stock.kind")}
        />
        <YardItemSelect api={api} marinaId={marinaId} label={t("yard.stock.item")} value={item} onChange={setItem} error={errors.item_id} w={280} />
        <TextInput label={t("yard.quote.qty")} value={qty} onChange={(e) => setQty(e.currentTarget.value)} error={errors.qty_milli} withAsterisk w={110} inputMode="decimal" />
        <Button type="submit" variant="light" loading={create.isPending}>
          {t("yard.stock.record")}
        </Button>
      </Group>
    </form>
  );
}

export function ExternalCostsSection({ api, marinaId, order, manager }: { api: Api; marinaId: string; order: WorkOrder; manager: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const costs = useExternalCosts(api, marinaId, order.id);
  const update = useUpdateExternalCost(api, marinaId);
  const remove = useDeleteExternalCost(api, marinaId);
  const [removing, setRemoving] = useState<Schemas["ExternalCost"]>();
  // A supplier's cost changes while the order is open; once invoiced it stays as billed.
  const editable = manager && OPEN.includes(order.status) && order.status !== "invoiced";
  return (
    <Stack gap="md">
      {removing && (
        <ConfirmDialog
          title={t("yard.external.removeTitle")}
          text={t("yard.external.removeText", { supplier: removing.supplier_name, cost: fmt.money(removing.cost_cents) })}
          confirm={t("yard.external.remove")}
          danger
          busy={remove.isPending}
          onClose={() => setRemoving(undefined)}
          onConfirm={() =>
            remove.mutate(removing, {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.external.removed") });
                setRemoving(undefined);
              },
              onError: (err) => {
                setRemoving(undefined);
                handleProblem(t, err, { onReload: () => void costs.refetch() });
              },
            })
          }
        />
      )}
      {costs.isPending ? (
        <LoadingRows rows={3} />
      ) : costs.isError ? (
        <ErrorState error={costs.error} onRetry={() => void costs.refetch()} />
      ) : costs.data.items.length === 0 ? (
        <EmptyState title={t("yard.external.none")} hint={t("yard.external.noneHint")} />
      ) : (
        <Scroll minWidth={560} label={t("yard.order.tabs.costs")}>
          <Table aria-label={t("yard.order.tabs.costs")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("yard.stock.date")}</Table.Th>
                <Table.Th>{t("yard.external.supplier")}</Table.Th>
                <Table.Th>{t("yard.external.description")}</Table.Th>
                <Table.Th ta="right">{t("yard.external.cost")}</Table.Th>
                <Table.Th ta="right">{t("yard.external.price")}</Table.Th>
                {editable && <Table.Th>{t("yard.external.billable")}</Table.Th>}
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {costs.data.items.map((c) => (
                <Table.Tr key={c.id}>
                  <Table.Td>{fmt.date(c.incurred_on)}</Table.Td>
                  <Table.Td>{c.supplier_name}</Table.Td>
                  <Table.Td>
                    {c.description}
                    {!c.billable && ` · ${t("yard.external.notBillable")}`}
                  </Table.Td>
                  <Table.Td ta="right">{fmt.money(c.cost_cents)}</Table.Td>
                  <Table.Td ta="right">{c.billable ? fmt.money(c.price_cents) : "—"}</Table.Td>
                  {editable && (
                    <Table.Td>
                      <Group gap="xs" wrap="nowrap">
                        <Checkbox
                          aria-label={t("yard.external.billableOf", { supplier: c.supplier_name, description: c.description })}
                          checked={c.billable}
                          disabled={update.isPending}
                          onChange={(e) => update.mutate({ cost: c, patch: { billable: e.currentTarget.checked } }, { onError: (err) => handleProblem(t, err, { onReload: () => void costs.refetch() }) })}
                        />
                        <ActionIcon variant="subtle" color="red" aria-label={t("yard.external.removeOf", { supplier: c.supplier_name, description: c.description })} onClick={() => setRemoving(c)}>
                          <IconTrash size={16} />
                        </ActionIcon>
                      </Group>
                    </Table.Td>
                  )}
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Scroll>
      )}
      {manager && OPEN.includes(order.status) && <ExternalForm api={api} marinaId={marinaId} order={order} />}
    </Stack>
  );
}

function ExternalForm({ api, marinaId, order }: { api: Api; marinaId: string; order: WorkOrder }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [supplier, setSupplier] = useState("");
  const [description, setDescription] = useState("");
  const [cost, setCost] = useState("");
  const [price, setPrice] = useState("");
  const [billable, setBillable] = useState(true);
  // A billable cost reaches the customer's bill as one of the yard's items.
  const [item, setItem] = useState<string | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateExternalCost(api, marinaId, action);
  return (
    <form
        style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        const errs: Record<string, string> = {};
        const costCents = parseMoney(cost, fmt.locale);
        const priceCents = price.trim() === "" ? undefined : parseMoney(price, fmt.locale);
        if (supplier.trim() === "") errs.supplier_name = t("yard.common.required");
        if (costCents === undefined) errs.cost_cents = t("yard.common.badMoney");
        if (price.trim() !== "" && priceCents === undefined) errs.price_cents = t("yard.common.badMoney");
        if (billable && item === null) errs.item_id = t("yard.common.required");
        setErrors(errs);
        if (Object.keys(errs).length > 0 || costCents === undefined) return;
        create.mutate(
          {
            workOrderId: order.id,
            body: { supplier_name: supplier.trim(), description: description.trim() || undefined, cost_cents: costCents, price_cents: priceCents, billable, ...(billable && item ? { item_id: item } : {}) },
          },
          {
            onSuccess: () => {
              setSupplier("");
              setDescription("");
              setCost("");
              setPrice("");
              setItem(null);
            },
            onError: (err) => handleProblem(t, err, { fields: ["supplier_name", "cost_cents", "price_cents", "description", "item_id"], setFieldErrors: setErrors }),
          },
        );
      }}
    >
      <Stack gap="xs">
        <Text fw={600} size="sm">
          {t("yard.external.add")}
        </Text>
        <Group align="flex-end" gap="sm" wrap="wrap">
          <TextInput label={t("yard.external.supplier")} value={supplier} onChange={(e) => setSupplier(e.currentTarget.value)} error={errors.supplier_name} withAsterisk w={200} maxLength={200} />
          <TextInput label={t("yard.external.description")} value={description} onChange={(e) => setDescription(e.currentTarget.value)} error={errors.description} w={220} maxLength={500} />
          <TextInput label={t("yard.external.cost")} value={cost} onChange={(e) => setCost(e.currentTarget.value)} error={errors.cost_cents} withAsterisk w={120} inputMode="decimal" />
          <TextInput label={t("yard.external.price")} description={t("yard.external.priceHint")} value={price} onChange={(e) => setPrice(e.currentTarget.value)} error={errors.price_cents} w={140} inputMode="decimal" />
          <Checkbox label={t("yard.external.billable")} checked={billable} onChange={(e) => setBillable(e.currentTarget.checked)} mb={8} />
          {billable && (
            <YardItemSelect api={api} marinaId={marinaId} label={t("yard.external.item")} description={t("yard.external.itemHint")} value={item} onChange={setItem} error={errors.item_id} w={260} />
          )}
          <Button type="submit" variant="light" loading={create.isPending}>
            {t("yard.external.record")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

// One of the yard's items, searched on the server as the desk types.
function YardItemSelect(props: { api: Api; marinaId: string; label: string; description?: string; value: string | null; onChange: (id: string | null) => void; error?: string; w: number }) {
  const i18nText = useI18nText();
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const items = useYardItems(props.api, props.marinaId, q === "" ? undefined : q);
  return (
    <Select
      label={props.label}
      description={props.description}
      data={(items.data?.items ?? []).map((i) => ({ value: i.item_id, label: `${i.code} · ${i18nText(i.name)}` }))}
      value={props.value}
      onChange={props.onChange}
      searchable
      searchValue={search}
      onSearchChange={setSearch}
      filter={({ options }) => options}
      error={props.error}
      withAsterisk
      w={props.w}
    />
  );
}
