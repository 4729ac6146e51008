// One charge: who owes what for what, its lines and VAT split, where it comes from, the payments
// allocated to it and what happened to it; cancel and credit ask first and say what they do.
import {
  Anchor,
  Breadcrumbs,
  Button,
  Group,
  Modal,
  Paper,
  SimpleGrid,
  Stack,
  Table,
  Text,
  Textarea,
  TextInput,
  Timeline,
  Title,
} from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatQuantity } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useCancelCharge,
  useCharge,
  useCreditCharge,
  useSetInvoice,
  type Charge,
} from "./api";
import {
  AnchorLink,
  Figure,
  StateBadge,
  useFormat,
  vatRate,
  VatSplitTable,
} from "./common";
import { AdjustChargeDialog } from "./AdjustChargeDialog";
import { chargeEditable, EditChargeDialog } from "./EditChargeDialog";
import { RecordPaymentDialog } from "./RecordPaymentDialog";
import { SendReminderDialog } from "./SendReminderDialog";

/** The console page of the record a charge comes from, when it has one. */
export function originHref(
  slug: string,
  c: Pick<Charge, "origin_type" | "origin_id" | "contract_id" | "right_id">,
): string | undefined {
  const base = `/admin/${slug}`;
  // The server also names origins its description does not list yet ("rental").
  switch (c.origin_type as string) {
    case "installment":
    case "contract_trueup":
    case "termination":
    case "transit":
      return c.contract_id ? `${base}/contracts/${c.contract_id}` : undefined;
    case "holder_installment":
      return c.right_id ? `${base}/rights/${c.right_id}` : undefined;
    case "work_order":
      return `${base}/yard/work-orders/${c.origin_id}`;
    case "rental":
      return `${base}/rental/bookings/${c.origin_id}`;
    case "counter_sale":
      return `${base}/cash`;
    default:
      return undefined;
  }
}

export function ChargePage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  chargeId: string;
}) {
  const { t } = useTranslation();
  const q = useCharge(props.api, props.marinaId, props.chargeId);
  const [dialog, setDialog] = useState<
    "cancel" | "credit" | "pay" | "invoice" | "edit" | "adjust" | "remind" | undefined
  >();
  const c = q.data;
  const title = c
    ? t("billing.charge.titleOf", { number: c.number })
    : t("billing.charge.title");
  const crumbs = (
    <Breadcrumbs separator="›">
      <AnchorLink
        to="/$marina/billing"
        params={{ marina: props.slug }}
        size="sm"
      >
        {t("areas.billing.title")}
      </AnchorLink>
      <Text size="sm">{c?.number ?? "…"}</Text>
    </Breadcrumbs>
  );
  const open =
    c !== undefined &&
    (c.payment_status === "open" || c.payment_status === "partially_paid");
  const actions =
    c === undefined ? undefined : (
      <>
        {open && c.customer && (
          <Button onClick={() => setDialog("pay")}>
            {t("billing.payment.record")}
          </Button>
        )}
        {open && c.customer && c.residual_cents > 0 && (
          <Button variant="default" onClick={() => setDialog("remind")}>
            {t("billing.remind.open")}
          </Button>
        )}
        {c.payment_status !== "cancelled" && (
          <Button variant="default" onClick={() => setDialog("edit")}>
            {t("billing.edit.open")}
          </Button>
        )}
        {c.payment_status !== "cancelled" &&
          c.invoicing_status !== "to_invoice" && (
            <Button variant="default" onClick={() => setDialog("invoice")}>
              {t("billing.invoice.set")}
            </Button>
          )}
        {c.payment_status !== "cancelled" &&
          c.total_cents > 0 &&
          !chargeEditable(c) && (
            <Button variant="default" onClick={() => setDialog("adjust")}>
              {t("billing.adjust.open")}
            </Button>
          )}
        {c.payment_status !== "cancelled" && c.total_cents > 0 && (
          <Button variant="default" onClick={() => setDialog("credit")}>
            {t("billing.charge.credit")}
          </Button>
        )}
        {c.payment_status === "open" && c.paid_amount_cents === 0 && (
          <Button
            color="red"
            variant="light"
            onClick={() => setDialog("cancel")}
          >
            {t("billing.charge.cancel")}
          </Button>
        )}
      </>
    );
  return (
    <Stack gap="xs">
      {crumbs}
      <PageFrame
        title={title}
        intro={c?.description}
        marina={props.marinaName}
        actions={actions}
      >
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          c && <ChargeBody charge={c} slug={props.slug} />
        )}
      </PageFrame>
      {c && dialog === "pay" && (
        <RecordPaymentDialog
          api={props.api}
          marinaId={props.marinaId}
          opened
          onClose={() => setDialog(undefined)}
          customer={
            c.customer
              ? { id: c.customer.id, name: c.customer.display_name }
              : undefined
          }
          chargeId={c.id}
        />
      )}
      {c && dialog === "edit" && (
        <EditChargeDialog
          api={props.api}
          marinaId={props.marinaId}
          charge={c}
          onClose={() => setDialog(undefined)}
        />
      )}
      {c && dialog === "remind" && (
        <SendReminderDialog
          api={props.api}
          marinaId={props.marinaId}
          charge={c}
          onClose={() => setDialog(undefined)}
        />
      )}
      {c && dialog === "adjust" && (
        <AdjustChargeDialog
          api={props.api}
          marinaId={props.marinaId}
          slug={props.slug}
          charge={c}
          onClose={() => setDialog(undefined)}
        />
      )}
      {c && dialog === "invoice" && (
        <InvoiceDialog
          api={props.api}
          marinaId={props.marinaId}
          charge={c}
          onClose={() => setDialog(undefined)}
        />
      )}
      {c && (dialog === "cancel" || dialog === "credit") && (
        <ReasonDialog
          api={props.api}
          marinaId={props.marinaId}
          charge={c}
          kind={dialog}
          onClose={() => setDialog(undefined)}
        />
      )}
    </Stack>
  );
}

function ChargeBody({ charge: c, slug }: { charge: Charge; slug: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const href = originHref(slug, c);
  const events: { at: string; text: string; key: string }[] = [];
  if (c.created_at)
    events.push({
      key: "created",
      at: c.created_at,
      text: t("billing.timeline.created"),
    });
  for (const m of c.matches ?? [])
    events.push({
      key: `m-${m.id}`,
      at: m.created_at,
      text: t(
        m.reverses_match_id
          ? "billing.timeline.unmatched"
          : "billing.timeline.matched",
        {
          number: m.payment_number,
          amount: fmt.money(Math.abs(m.amount_cents)),
        },
      ),
    });
  for (const [i, r] of (c.reminders ?? []).entries())
    events.push({
      key: `r-${i}`,
      at: r.created_at,
      text: t("billing.timeline.reminder", {
        level: t(`billing.levels.${r.level}`),
        state: t(`billing.itemStates.${r.status}`),
      }),
    });
  for (const e of c.exports ?? [])
    if (e.created_at)
      events.push({
        key: `e-${e.export_id}`,
        at: e.created_at,
        text: t("billing.timeline.exported", { number: e.number }),
      });
  if (c.cancelled_at)
    events.push({
      key: "cancelled",
      at: c.cancelled_at,
      text: t("billing.timeline.cancelled", { reason: c.cancel_reason ?? "" }),
    });
  events.sort((a, b) => a.at.localeCompare(b.at));

  return (
    <Stack gap="md">
      <Paper withBorder p="sm">
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
          <Figure
            label={t("billing.charge.state")}
            value={
              <StateBadge
                state={c.payment_status}
                label={t(`billing.states.${c.payment_status}`)}
              />
            }
            testId="charge-state"
          />
          <Figure
            label={t("billing.charge.customer")}
            value={
              c.customer ? (
                <AnchorLink
                  to="/$marina/billing/customers/$customerId"
                  params={{ marina: slug, customerId: c.customer.id }}
                >
                  {c.customer.display_name ?? c.customer.id}
                </AnchorLink>
              ) : (
                "—"
              )
            }
          />
          <Figure
            label={t("billing.charge.issued")}
            value={fmt.date(c.issued_on)}
          />
          <Figure label={t("billing.charge.due")} value={fmt.date(c.due_on)} />
          <Figure
            label={t("billing.charge.total")}
            value={fmt.money(c.total_cents)}
          />
          <Figure
            label={t("billing.charge.residual")}
            value={fmt.money(c.residual_cents)}
            testId="charge-residual"
          />
        </SimpleGrid>
        <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm" mt="sm">
          <Text size="sm">
            {t("billing.charge.origin")}:{" "}
            {t(`billing.origins.${c.origin_type}`, {
              defaultValue: c.origin_type,
            })}
            {href !== undefined && (
              <>
                {" · "}
                <Anchor href={href}>
                  {c.contract_code ?? t("billing.charge.openOrigin")}
                </Anchor>
              </>
            )}
            {c.corrects_charge && (
              <>
                {" · "}
                <AnchorLink
                  to="/$marina/billing/charges/$chargeId"
                  params={{ marina: slug, chargeId: c.corrects_charge.id }}
                >
                  {t("billing.charge.corrects", {
                    number: c.corrects_charge.number,
                  })}
                </AnchorLink>
              </>
            )}
          </Text>
          <Text size="sm">
            {t("billing.charge.invoicing")}:{" "}
            {t(`billing.invoicing.${c.invoicing_status}`)}
            {c.external_invoice_number &&
              ` · ${c.external_invoice_number} ${fmt.date(c.external_invoice_date)}`}
          </Text>
          <Text size="sm">
            {t("billing.charge.paid")}: {fmt.money(c.paid_amount_cents)}
            {c.credited_cents !== 0 &&
              ` · ${t("billing.charge.credited")}: ${fmt.money(c.credited_cents)}`}
          </Text>
        </SimpleGrid>
        {(c.corrections ?? []).length > 0 && (
          <Group gap="xs" mt="xs">
            <Text size="sm">{t("billing.charge.corrections")}:</Text>
            {(c.corrections ?? []).map((x) => (
              <AnchorLink
                key={x.id}
                size="sm"
                to="/$marina/billing/charges/$chargeId"
                params={{ marina: slug, chargeId: x.id }}
              >
                {x.number}
              </AnchorLink>
            ))}
          </Group>
        )}
      </Paper>

      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("billing.charge.lines")}
        </Title>
        <div
          role="region"
          aria-label={t("billing.charge.lines")}
          tabIndex={0}
          style={{ overflowX: "auto" }}
        >
          <Table
            striped
            aria-label={t("billing.charge.lines")}
            verticalSpacing={4}
            miw={640}
          >
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("billing.charge.description")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.qty")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.unit")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.vatRate")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.net")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.vat")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.total")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {(c.lines ?? []).map((l) => (
                <Table.Tr key={l.seq}>
                  <Table.Td>
                    {l.description}
                    {l.revenue_class && (
                      <Text span size="xs" c="gray.7">
                        {" "}
                        · {l.revenue_class}
                      </Text>
                    )}
                    {l.service_from && (
                      <Text size="xs" c="gray.7">
                        {fmt.date(l.service_from)} – {fmt.date(l.service_to)}
                      </Text>
                    )}
                  </Table.Td>
                  <Table.Td ta="right">
                    {formatQuantity(l.qty_milli, fmt.locale)}
                  </Table.Td>
                  <Table.Td ta="right">{fmt.money(l.unit_cents)}</Table.Td>
                  <Table.Td ta="right">
                    {l.vat_nature ?? vatRate(l.vat_rate_bp, fmt.locale)}
                  </Table.Td>
                  <Table.Td ta="right">{fmt.money(l.net_cents)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(l.vat_cents)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(l.gross_cents)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
            <Table.Tfoot>
              <Table.Tr>
                <Table.Th colSpan={4}>{t("billing.charge.totals")}</Table.Th>
                <Table.Th ta="right">{fmt.money(c.net_cents)}</Table.Th>
                <Table.Th ta="right">{fmt.money(c.vat_cents)}</Table.Th>
                <Table.Th ta="right">{fmt.money(c.total_cents)}</Table.Th>
              </Table.Tr>
            </Table.Tfoot>
          </Table>
        </div>
      </Stack>

      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <VatSplitTable rows={c.vat_summary ?? []} />
        <Stack gap={4}>
          <Title order={2} size="h4">
            {t("billing.charge.payments")}
          </Title>
          {(c.matches ?? []).length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("billing.charge.noPayments")}
            </Text>
          ) : (
            <Table
              aria-label={t("billing.charge.payments")}
              verticalSpacing={4}
              data-testid="charge-payments"
            >
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("billing.payment.number")}</Table.Th>
                  <Table.Th>{t("billing.payment.receivedOn")}</Table.Th>
                  <Table.Th ta="right">{t("billing.payment.amount")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {(c.matches ?? []).map((m) => (
                  <Table.Tr key={m.id}>
                    <Table.Td>
                      <AnchorLink
                        to="/$marina/billing/payments/$paymentId"
                        params={{ marina: slug, paymentId: m.payment_id }}
                      >
                        {m.payment_number}
                      </AnchorLink>
                    </Table.Td>
                    <Table.Td>{fmt.instant(m.created_at)}</Table.Td>
                    <Table.Td ta="right">{fmt.money(m.amount_cents)}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Stack>
      </SimpleGrid>

      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("billing.charge.history")}
        </Title>
        <Timeline bulletSize={14} lineWidth={2} active={events.length - 1}>
          {events.map((e) => (
            <Timeline.Item key={e.key} title={e.text}>
              <Text size="xs" c="gray.7">
                {fmt.instant(e.at)}
              </Text>
            </Timeline.Item>
          ))}
        </Timeline>
      </Stack>
    </Stack>
  );
}

function ReasonDialog(props: {
  api: Api;
  marinaId: string;
  charge: Charge;
  kind: "cancel" | "credit";
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const cancel = useCancelCharge(props.api, props.marinaId);
  const credit = useCreditCharge(props.api, props.marinaId, action);
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string | undefined>();
  const busy = cancel.isPending || credit.isPending;
  const onReload = () => props.onClose();
  const submit = () => {
    if (reason.trim() === "") {
      setError(t("billing.charge.reasonRequired"));
      return;
    }
    const v = { charge: props.charge, reason: reason.trim() };
    const done = (msg: string) => {
      notifications.show({ color: "green", message: msg });
      props.onClose();
    };
    const fail = (err: unknown) =>
      handleProblem(t, err, {
        fields: ["reason"],
        setFieldErrors: (e) => setError(e.reason),
        onReload,
      });
    if (props.kind === "cancel")
      cancel.mutate(v, {
        onSuccess: () => done(t("billing.charge.cancelDone")),
        onError: fail,
      });
    else
      credit.mutate(v, {
        onSuccess: () => done(t("billing.charge.creditDone")),
        onError: fail,
      });
  };
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t(
        props.kind === "cancel"
          ? "billing.charge.cancelTitle"
          : "billing.charge.creditTitle",
        { number: props.charge.number },
      )}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">
            {t(
              props.kind === "cancel"
                ? "billing.charge.cancelExplain"
                : "billing.charge.creditExplain",
              { amount: fmt.money(props.charge.total_cents) },
            )}
          </Text>
          <Textarea
            label={t("billing.charge.reason")}
            withAsterisk
            value={reason}
            onChange={(e) => setReason(e.currentTarget.value)}
            error={error}
            data-autofocus
            autosize
            minRows={2}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button
              type="submit"
              color={props.kind === "cancel" ? "red" : undefined}
              loading={busy}
            >
              {t(
                props.kind === "cancel"
                  ? "billing.charge.cancelConfirm"
                  : "billing.charge.creditConfirm",
              )}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** The accountant's invoice number and date for an exported charge: the charge reads invoiced from then on. */
function InvoiceDialog(props: {
  api: Api;
  marinaId: string;
  charge: Charge;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const save = useSetInvoice(props.api, props.marinaId);
  const [number, setNumber] = useState(
    props.charge.external_invoice_number ?? "",
  );
  const [date, setDate] = useState(
    props.charge.external_invoice_date?.slice(0, 10) ??
      props.charge.issued_on.slice(0, 10),
  );
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("billing.invoice.title", { number: props.charge.number })}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (number.trim() === "") {
            setErrors({ number: t("billing.invoice.numberRequired") });
            return;
          }
          save.mutate(
            { chargeId: props.charge.id, number: number.trim(), date },
            {
              onSuccess: () => {
                notifications.show({
                  color: "green",
                  message: t("billing.invoice.done", { number: number.trim() }),
                });
                props.onClose();
              },
              onError: (err) =>
                handleProblem(t, err, {
                  fields: ["number", "date"],
                  setFieldErrors: setErrors,
                }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.invoice.explain")}</Text>
          <TextInput
            label={t("billing.invoice.number")}
            withAsterisk
            value={number}
            onChange={(e) => setNumber(e.currentTarget.value)}
            error={errors.number}
            data-autofocus
          />
          <TextInput
            type="date"
            label={t("billing.invoice.date")}
            withAsterisk
            value={date}
            onChange={(e) => setDate(e.currentTarget.value)}
            error={errors.date}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t("billing.invoice.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
