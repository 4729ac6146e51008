// The customers' credit: who holds money not yet matched to charges (and deposits, which are
// never spent on charges), a goodwill credit granted, and a customer's credit used on their open
// charges, oldest first.
import { Button, Group, Modal, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useApplyCredit, useCredits, useGrantCredit, type CreditRow } from "./api";
import { AnchorLink, CustomerPicker, useFormat } from "./common";
import { MandatesSection } from "./MandatesSection";
import type { BillingSearch } from "./search";

export function CreditsTab(props: { api: Api; marinaId: string; slug: string; search: BillingSearch; setSearch: (patch: Partial<BillingSearch>) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), "");
  const list = useCredits(props.api, props.marinaId, pages.cursor);
  const [granting, setGranting] = useState(false);
  const [applying, setApplying] = useState<CreditRow | null>(null);
  const columns: Column<CreditRow>[] = [
    {
      id: "customer",
      header: t("billing.charge.customer"),
      cell: (r) => (
        <AnchorLink to="/$marina/billing/customers/$customerId" params={{ marina: props.slug, customerId: r.customer.id }}>
          {r.customer.display_name ?? r.customer.id}
        </AnchorLink>
      ),
    },
    { id: "credit", header: t("billing.credits.credit"), cell: (r) => fmt.money(r.credit_cents), align: "right" },
    { id: "deposits", header: t("billing.credits.deposits"), cell: (r) => fmt.money(r.deposits_cents), align: "right", wide: true },
    {
      id: "apply",
      header: t("billing.match.actions"),
      align: "right",
      cell: (r) =>
        r.credit_cents > 0 ? (
          <Button size="compact-sm" variant="light" onClick={() => setApplying(r)} aria-label={t("billing.credits.applyOf", { customer: r.customer.display_name ?? "" })}>
            {t("billing.credits.apply")}
          </Button>
        ) : null,
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Text size="sm" c="gray.7" maw={720}>
          {t("billing.credits.intro")}
        </Text>
        <Button onClick={() => setGranting(true)}>{t("billing.credits.grant")}</Button>
      </Group>
      <DataTable
        label={t("billing.credits.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(r) => r.customer.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("billing.credits.empty"), hint: t("billing.credits.emptyHint") }}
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
      {granting && <GrantCreditDialog api={props.api} marinaId={props.marinaId} onClose={() => setGranting(false)} />}
      {applying && <ApplyCreditDialog api={props.api} marinaId={props.marinaId} row={applying} onClose={() => setApplying(null)} />}
      <MandatesSection api={props.api} marinaId={props.marinaId} slug={props.slug} />
    </Stack>
  );
}

function GrantCreditDialog(props: { api: Api; marinaId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const grant = useGrantCredit(props.api, props.marinaId, action);
  const [customer, setCustomer] = useState<{ id?: string; name?: string }>({});
  const [amountText, setAmountText] = useState("");
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const amount = parseMoney(amountText, fmt.locale);
  const submit = () => {
    const errs: Record<string, string> = {};
    if (customer.id === undefined) errs.customer_id = t("billing.payment.customerRequired");
    if (amount === undefined || amount <= 0) errs.amount_cents = t("billing.payment.amountInvalid");
    if (reason.trim() === "") errs.reason = t("billing.charge.reasonRequired");
    setErrors(errs);
    if (Object.keys(errs).length > 0 || customer.id === undefined || amount === undefined) return;
    grant.mutate(
      { customerId: customer.id, body: { amount_cents: amount, reason: reason.trim(), source: "goodwill" } },
      {
        onSuccess: (p) => {
          notifications.show({ color: "green", message: t("billing.credits.granted", { number: p.number, amount: fmt.money(p.amount_cents, p.currency) }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["amount_cents", "reason"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("billing.credits.grantTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.credits.grantExplain")}</Text>
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("billing.charge.customer")}
            value={customer.id}
            valueName={customer.name}
            onChange={(id, name) => setCustomer({ id, name })}
            required
            error={errors.customer_id}
          />
          <TextInput
            label={t("billing.payment.amount")}
            withAsterisk
            value={amountText}
            onChange={(e) => setAmountText(e.currentTarget.value)}
            error={errors.amount_cents ?? (amountText !== "" && amount === undefined ? t("billing.payment.amountInvalid") : undefined)}
            inputMode="decimal"
            rightSection="€"
          />
          <Textarea label={t("billing.credits.reason")} withAsterisk value={reason} onChange={(e) => setReason(e.currentTarget.value)} error={errors.reason} autosize minRows={2} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={grant.isPending}>
              {t("billing.credits.grant")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function ApplyCreditDialog(props: { api: Api; marinaId: string; row: CreditRow; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const apply = useApplyCredit(props.api, props.marinaId, action);
  const customer = props.row.customer.display_name ?? "";
  return (
    <Modal opened onClose={props.onClose} title={t("billing.credits.applyTitle", { customer })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="sm">
        <Text size="sm">{t("billing.credits.applyExplain", { amount: fmt.money(props.row.credit_cents) })}</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button
            loading={apply.isPending}
            data-autofocus
            onClick={() =>
              apply.mutate(
                { customerId: props.row.customer.id },
                {
                  onSuccess: (r) => {
                    notifications.show({ color: "green", message: t("billing.credits.applied", { amount: fmt.money(r.matched_cents), customer }) });
                    props.onClose();
                  },
                  onError: (err) => handleProblem(t, err),
                },
              )
            }
          >
            {t("billing.credits.apply")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
