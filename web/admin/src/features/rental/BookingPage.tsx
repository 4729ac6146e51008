// One rental booking: the boat, the range, the renter, the price lines, the deposit and the
// charges; confirm, cancel or mark a no-show (each asks first), the hand-overs, quick cash and
// the booking's PDFs.
import { Anchor, Breadcrumbs, Button, Group, Modal, Paper, SimpleGrid, Stack, Table, Text, Textarea, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { formatQuantity } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { pdfUrl, useBooking, useCloseBooking, useTransition, type RentalBooking } from "./api";
import { AnchorLink, ButtonLink, DepositBadge, StatusBadge, useFormat } from "./common";
import { ChangeDialog } from "./ChangeDialog";
import { QuickCash } from "./QuickCash";

type Act = "confirm" | "cancel" | "no_show" | "change";

export function BookingPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; bookingId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useBooking(props.api, props.marinaId, props.bookingId);
  const b = q.data;
  const [asking, setAsking] = useState<Act | undefined>();
  const close = useCloseBooking(props.api, props.marinaId);
  const title = b ? t("rental.booking.titleOf", { number: b.number }) : t("rental.booking.title");
  const crumbs = (
    <Breadcrumbs separator="›">
      <AnchorLink to="/$marina/rental" params={{ marina: props.slug }} size="sm">
        {t("areas.rental.title")}
      </AnchorLink>
      <Text size="sm">{b?.number ?? "…"}</Text>
    </Breadcrumbs>
  );
  const actions =
    b === undefined ? undefined : (
      <>
        {b.status === "confirmed" && (
          <ButtonLink to="/$marina/rental/bookings/$bookingId/checkout" params={{ marina: props.slug, bookingId: b.id }}>
            {t("rental.booking.toCheckOut")}
          </ButtonLink>
        )}
        {b.status === "checked_out" && (
          <ButtonLink to="/$marina/rental/bookings/$bookingId/checkin" params={{ marina: props.slug, bookingId: b.id }}>
            {t("rental.booking.toCheckIn")}
          </ButtonLink>
        )}
        {b.status === "returned" && (
          <Button
            loading={close.isPending}
            onClick={() =>
              close.mutate(b, {
                onSuccess: () => notifications.show({ color: "green", message: t("rental.booking.closed", { number: b.number }) }),
                onError: (err) => handleProblem(t, err, { onReload: () => void q.refetch() }),
              })
            }
          >
            {t("rental.booking.close")}
          </Button>
        )}
        {b.status === "held" && <Button onClick={() => setAsking("confirm")}>{t("rental.actions.confirm")}</Button>}
        {(b.status === "held" || b.status === "confirmed") && (
          <>
            <Button variant="default" onClick={() => setAsking("change")}>
              {t("rental.change.open")}
            </Button>
            <Button variant="default" onClick={() => setAsking("no_show")}>
              {t("rental.actions.no_show")}
            </Button>
            <Button variant="default" color="red" onClick={() => setAsking("cancel")}>
              {t("rental.actions.cancel")}
            </Button>
          </>
        )}
      </>
    );
  return (
    <Stack gap="sm">
      {crumbs}
      <PageFrame title={title} marina={props.marinaName} actions={actions}>
        {q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : b === undefined ? (
          <LoadingRows rows={8} />
        ) : (
          <Stack gap="md">
            <SimpleGrid cols={{ base: 1, sm: 2, lg: 4 }} spacing="sm">
              <Figure label={t("rental.booking.status")} value={<StatusBadge status={b.status} />} />
              <Figure label={t("rental.booking.unit")} value={b.unit_code} />
              <Figure label={t("rental.booking.when")} value={`${fmt.point(b.start)} → ${fmt.point(b.end, b.start.date)}`} />
              <Figure label={t("rental.booking.formula")} value={`${b.formula_code} · ${t(`rental.kinds.${b.kind}`)}`} />
              <Figure label={t("rental.booking.renter")} value={[b.renter?.name, b.renter?.phone, b.renter?.email].filter(Boolean).join(" · ") || "—"} />
              <Figure label={t("rental.booking.total")} value={fmt.money(b.total_cents)} />
              <Figure label={t("rental.deposit.title")} value={<Group gap={6}><DepositBadge status={b.deposit.status} /><Text size="sm">{fmt.money(b.deposit.amount_cents)}</Text></Group>} />
              <Figure label={t("rental.booking.licence")} value={t(b.licence_required ? "rental.fleet.licenceYes" : "rental.fleet.licenceNo")} />
            </SimpleGrid>
            {b.note !== "" && <Text size="sm">{b.note}</Text>}
            <Paper withBorder p="sm">
              <Title order={2} size="h4" mb="xs">
                {t("rental.booking.lines")}
              </Title>
              <Lines booking={b} />
            </Paper>
            <Paper withBorder p="sm">
              <Title order={2} size="h4" mb="xs">
                {t("rental.booking.charges")}
              </Title>
              {b.charges.length === 0 ? (
                <Text size="sm">{t("rental.booking.noCharges")}</Text>
              ) : (
                <Stack gap={4}>
                  {b.charges.map((c) => (
                    <Group key={c.charge_id} gap="xs" wrap="wrap">
                      <AnchorLink to="/$marina/billing/charges/$chargeId" params={{ marina: props.slug, chargeId: c.charge_id }} size="sm">
                        {t(`rental.chargeKinds.${c.kind}`)}
                      </AnchorLink>
                      <Text size="sm">
                        {fmt.money(c.total_cents)} · {t("rental.booking.paid", { amount: fmt.money(c.paid_amount_cents) })}
                      </Text>
                    </Group>
                  ))}
                </Stack>
              )}
              {["confirmed", "checked_out", "returned", "closed"].includes(b.status) && <QuickCash api={props.api} marinaId={props.marinaId} booking={b} />}
            </Paper>
            <Paper withBorder p="sm">
              <Title order={2} size="h4" mb="xs">
                {t("rental.booking.documents")}
              </Title>
              <Group gap="md" wrap="wrap">
                <Anchor href={pdfUrl(props.marinaId, b.id, "contract")} target="_blank" size="sm">
                  {t("rental.pdf.contract")}
                </Anchor>
                {b.checked_out_at !== undefined && (
                  <Anchor href={pdfUrl(props.marinaId, b.id, "checkout")} target="_blank" size="sm">
                    {t("rental.pdf.checkout")}
                  </Anchor>
                )}
                {b.returned_at !== undefined && (
                  <Anchor href={pdfUrl(props.marinaId, b.id, "checkin")} target="_blank" size="sm">
                    {t("rental.pdf.checkin")}
                  </Anchor>
                )}
              </Group>
            </Paper>
          </Stack>
        )}
      </PageFrame>
      {b !== undefined && asking === "change" && <ChangeDialog api={props.api} marinaId={props.marinaId} booking={b} onClose={() => setAsking(undefined)} onReload={() => void q.refetch()} />}
      {b !== undefined && asking !== undefined && asking !== "change" && <TransitionDialog api={props.api} marinaId={props.marinaId} booking={b} act={asking} onClose={() => setAsking(undefined)} onReload={() => void q.refetch()} />}
    </Stack>
  );
}

function Figure(props: { label: string; value: React.ReactNode }) {
  return (
    <Stack gap={2}>
      <Text size="xs" c="gray.7">
        {props.label}
      </Text>
      <div style={{ fontSize: "var(--mantine-font-size-sm)", fontWeight: 600 }}>{props.value}</div>
    </Stack>
  );
}

export function Lines({ booking }: { booking: Pick<RentalBooking, "lines" | "total_cents"> }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
      <Table aria-label={t("rental.booking.lines")}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("rental.booking.line")}</Table.Th>
            <Table.Th ta="right">{t("rental.booking.qty")}</Table.Th>
            <Table.Th ta="right">{t("rental.booking.amount")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {booking.lines.map((l) => (
            <Table.Tr key={l.seq}>
              <Table.Td>
                {t(`rental.lineKinds.${l.kind}`)} · {l.item_code}
              </Table.Td>
              <Table.Td ta="right">{formatQuantity(l.qty_milli, fmt.locale)}</Table.Td>
              <Table.Td ta="right">{fmt.money(l.amount_cents)}</Table.Td>
            </Table.Tr>
          ))}
          <Table.Tr>
            <Table.Th colSpan={2}>{t("rental.booking.total")}</Table.Th>
            <Table.Td ta="right" fw={700}>
              {fmt.money(booking.total_cents)}
            </Table.Td>
          </Table.Tr>
        </Table.Tbody>
      </Table>
    
  );
}

function TransitionDialog(props: { api: Api; marinaId: string; booking: RentalBooking; act: Exclude<Act, "change">; onClose: () => void; onReload: () => void }) {
  const { t } = useTranslation();
  const run = useTransition(props.api, props.marinaId);
  const [reason, setReason] = useState("");
  const needsReason = props.act === "cancel";
  return (
    <Modal opened onClose={props.onClose} title={t(`rental.actions.${props.act}Title`, { number: props.booking.number })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          run.mutate(
            { booking: props.booking, action: props.act, reason: reason.trim() || undefined },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t(`rental.actions.${props.act}Done`, { number: props.booking.number }) });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { onReload: props.onReload }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t(`rental.actions.${props.act}Body`)}</Text>
          {needsReason && <Textarea label={t("rental.actions.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} autosize minRows={2} data-autofocus />}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color={props.act === "confirm" ? undefined : "red"} loading={run.isPending}>
              {t(`rental.actions.${props.act}`)}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
