// The check-in on the dock, on a phone: the checklist with fuel, engine hours and litres
// refuelled, photos, the damages with their photos and estimates, and the deposit decision with
// the server's preview of what is charged and what is kept; then the boat is taken back.
import { Alert, Anchor, Breadcrumbs, Button, Group, Modal, NumberInput, Paper, SegmentedControl, Stack, Table, Text, TextInput, Textarea } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem, problemOf, problemTitle } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import {
  pdfUrl,
  useBooking,
  useCheckIn,
  useCloseBooking,
  useCreateDamage,
  useDeleteDamage,
  useUpdateDamage,
  useHandover,
  usePreviewCheckIn,
  useRentalSettings,
  useUnits,
  type CheckInInput,
  type Damage,
  type RentalBooking,
} from "./api";
import { AnchorLink, DepositBadge, useFormat } from "./common";
import { ChecklistPart, MissingList, PhotoButton, PhotosPart, Step } from "./HandoverParts";
import { QuickCash } from "./QuickCash";

type Decision = "release" | "retain" | "retain_all";

/** A damage's description and estimate as typed: the estimate in cents, or the fields' errors. */
function checkDamage(t: TFunction, description: string, estimate: string | number): { cents?: number; errs: Record<string, string> } {
  const cents = parseMoney(String(estimate), "en-US");
  const errs: Record<string, string> = {};
  if (description.trim() === "") errs.description = t("rental.damage.descriptionRequired");
  if (cents === undefined || cents < 0) errs.estimate_cents = t("rental.deposit.amountInvalid");
  return Object.keys(errs).length > 0 ? { errs } : { cents, errs };
}

export function CheckInPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; bookingId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const booking = useBooking(props.api, props.marinaId, props.bookingId);
  const b = booking.data;
  const out = b?.status === "checked_out";
  const handover = useHandover(props.api, props.marinaId, props.bookingId, "checkin", b !== undefined && b.status !== "confirmed" && b.status !== "held");
  const settings = useRentalSettings(props.api, props.marinaId);
  const units = useUnits(props.api, props.marinaId);
  const [damages, setDamages] = useState<Damage[]>([]);
  const [decision, setDecision] = useState<Decision>("release");
  const [retain, setRetain] = useState<string | number>("");
  const [note, setNote] = useState("");
  const retainCents = decision === "retain" ? parseMoney(String(retain), "en-US") : undefined;
  const input: CheckInInput = { deposit_decision: decision, retain_cents: decision === "retain" ? (retainCents ?? 0) : undefined };
  const [debounced] = useDebouncedValue(input, 300);
  const preview = usePreviewCheckIn(props.api, props.marinaId, props.bookingId, debounced, out === true, damages.map((d) => `${d.id}:${d.version}`));
  const action = useActionKey();
  const checkIn = useCheckIn(props.api, props.marinaId, action);
  const close = useCloseBooking(props.api, props.marinaId);
  const h = handover.data;
  const s = settings.data;
  const unit = units.data?.find((u) => u.id === b?.unit_id);
  const title = b ? t("rental.checkin.titleOf", { unit: b.unit_code }) : t("rental.checkin.title");
  const error = booking.error ?? handover.error ?? settings.error;
  const has = (m: string) => h !== undefined && !h.missing.includes(m as never);
  const p = preview.data;

  return (
    <Stack gap="sm" maw={720}>
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rental" params={{ marina: props.slug }} size="sm">
          {t("areas.rental.title")}
        </AnchorLink>
        {b && (
          <AnchorLink to="/$marina/rental/bookings/$bookingId" params={{ marina: props.slug, bookingId: b.id }} size="sm">
            {b.number}
          </AnchorLink>
        )}
      </Breadcrumbs>
      <PageFrame title={title} marina={props.marinaName} intro={b ? `${b.number} · ${b.renter?.name ?? ""} · ${t("rental.checkin.due", { when: fmt.point(b.end) })}` : undefined}>
        {error ? (
          <ErrorState error={error} onRetry={() => void Promise.all([booking.refetch(), handover.refetch(), settings.refetch()])} />
        ) : b === undefined || s === undefined || (b.status !== "confirmed" && b.status !== "held" && h === undefined) ? (
          <LoadingRows rows={8} height={48} />
        ) : !out || h === undefined ? (
          <Finished {...props} booking={b} close={() => close.mutate(b, { onError: (err) => handleProblem(t, err, { onReload: () => void booking.refetch() }) })} closing={close.isPending} />
        ) : (
          <Stack gap="sm">
            <MissingList handover={h} />
            <Step n={1} id="ci-checklist" title={t("rental.handover.checklist")} done={has("checklist") && has("fuel") && has("engine_hours")}>
              <ChecklistPart api={props.api} marinaId={props.marinaId} bookingId={b.id} phase="checkin" handover={h} settings={s} unit={unit} locked={false} />
            </Step>
            <Step n={2} id="ci-photos" title={t("rental.handover.photos")} done={has("photos")}>
              <PhotosPart api={props.api} marinaId={props.marinaId} bookingId={b.id} phase="checkin" handover={h} min={s.checkin_min_photos} locked={false} />
            </Step>
            <Step n={3} id="ci-damages" title={t("rental.damage.title")}>
              <DamagesPart api={props.api} marinaId={props.marinaId} booking={b} damages={damages} setDamages={setDamages} photos={h.files.filter((f) => f.kind === "damage")} />
            </Step>
            <Step n={4} id="ci-deposit" title={t("rental.checkin.decision")}>
              <Group gap="xs">
                <DepositBadge status={b.deposit.status} />
                <Text size="sm">{fmt.money(b.deposit.amount_cents)}</Text>
              </Group>
              <SegmentedControl
                aria-label={t("rental.checkin.decision")}
                fullWidth
                size="md"
                value={decision}
                onChange={(v) => setDecision(v as Decision)}
                data={(["release", "retain", "retain_all"] as const).map((d) => ({ value: d, label: t(`rental.decisions.${d}`) }))}
              />
              {decision === "retain" && (
                <Group align="flex-end" gap="sm" wrap="wrap">
                  <NumberInput
                    label={t("rental.checkin.retainAmount")}
                    value={retain}
                    onChange={setRetain}
                    decimalScale={2}
                    min={0}
                    size="md"
                    decimalSeparator={fmt.locale === "it-IT" ? "," : "."}
                    thousandSeparator={fmt.locale === "it-IT" ? "." : ","}
                    suffix=" €"
                  />
                  {p !== undefined && p.deposit_proposal_cents > 0 && (
                    <Button variant="default" size="md" onClick={() => setRetain(p.deposit_proposal_cents / 100)}>
                      {t("rental.checkin.useProposal", { amount: fmt.money(p.deposit_proposal_cents) })}
                    </Button>
                  )}
                </Group>
              )}
              <PreviewTable preview={preview.data} error={preview.error} decision={decision} retainCents={retainCents ?? 0} />
            </Step>
            <Stack
              gap="sm"
              component="form"
              onSubmit={(e: React.FormEvent) => {
                e.preventDefault();
                checkIn.mutate(
                  { booking: b, input: { ...input, note: note.trim() || undefined } },
                  {
                    onSuccess: (r) => notifications.show({ color: "green", message: t(r.status === "closed" ? "rental.checkin.doneClosed" : "rental.checkin.done", { unit: r.unit_code }) }),
                    onError: (err) => handleProblem(t, err, { onReload: () => void booking.refetch() }),
                  },
                );
              }}
            >
              <Textarea label={t("rental.handover.finalNote")} value={note} onChange={(e) => setNote(e.currentTarget.value)} autosize minRows={2} />
              <Button type="submit" size="lg" fullWidth disabled={h.missing.length > 0 || preview.isError} loading={checkIn.isPending}>
                {t("rental.checkin.submit", { unit: b.unit_code })}
              </Button>
            </Stack>
          </Stack>
        )}
      </PageFrame>
    </Stack>
  );
}

function PreviewTable(props: { preview: ReturnType<typeof usePreviewCheckIn>["data"]; error: unknown; decision: Decision; retainCents: number }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  if (props.error)
    return (
      <Alert color="red" variant="light" title={problemTitle(t, problemOf(props.error))} role="alert">
        {problemOf(props.error).detail}
      </Alert>
    );
  const p = props.preview;
  if (p === undefined) return <LoadingRows rows={4} height={20} />;
  const covered = p.damage_estimate_cents - p.damage_excess_cents;
  // What the deposit keeps is the decision; the damages it covers are the server's figure.
  const kept = props.decision === "release" ? 0 : props.decision === "retain_all" ? p.deposit_cents : Math.min(props.retainCents, p.deposit_cents);
  const rows: [string, string][] = [
    [t("rental.preview.late", { minutes: p.late_minutes }), fmt.money(p.late_fee_cents)],
    [t("rental.preview.fuel"), fmt.money(p.fuel_cents)],
    [t("rental.preview.extras"), fmt.money(p.extras_cents)],
    [t("rental.preview.damages"), fmt.money(p.damage_estimate_cents)],
    [t("rental.preview.coveredByDeposit"), fmt.money(covered)],
    [t("rental.preview.excess"), fmt.money(p.damage_excess_cents)],
  ];
  return (
    <Stack gap={6} aria-live="polite" data-testid="checkin-preview">
      <Table aria-label={t("rental.preview.title")}>
        <Table.Tbody>
          {rows.map(([k, v]) => (
            <Table.Tr key={k}>
              <Table.Td>{k}</Table.Td>
              <Table.Td ta="right">{v}</Table.Td>
            </Table.Tr>
          ))}
          <Table.Tr>
            <Table.Th>{t("rental.preview.returnTotal")}</Table.Th>
            <Table.Td ta="right" fw={700}>
              {fmt.money(p.return_total_cents)}
            </Table.Td>
          </Table.Tr>
        </Table.Tbody>
      </Table>
      <Text size="sm" fw={600}>
        {t("rental.preview.deposit", { deposit: fmt.money(p.deposit_cents), kept: fmt.money(kept), back: fmt.money(Math.max(0, p.deposit_cents - kept)) })}
      </Text>
      {p.deposit_proposal_cents > 0 && <Text size="sm">{t("rental.preview.proposal", { amount: fmt.money(p.deposit_proposal_cents) })}</Text>}
    </Stack>
  );
}

function DamagesPart(props: {
  api: Api;
  marinaId: string;
  booking: RentalBooking;
  damages: Damage[];
  setDamages: (d: Damage[]) => void;
  photos: { damage_id?: string }[];
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const create = useCreateDamage(props.api, props.marinaId, props.booking.id, action);
  const remove = useDeleteDamage(props.api, props.marinaId);
  const [editing, setEditing] = useState<Damage>();
  const [waiving, setWaiving] = useState<Damage>();
  const [description, setDescription] = useState("");
  const [estimate, setEstimate] = useState<string | number>("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Stack gap="sm">
      {props.damages.length === 0 && <Text size="sm">{t("rental.damage.none")}</Text>}
      {editing && (
        <EstimateDialog
          api={props.api}
          marinaId={props.marinaId}
          damage={editing}
          onClose={() => setEditing(undefined)}
          onSaved={(d) => props.setDamages(props.damages.map((x) => (x.id === d.id ? d : x)))}
        />
      )}
      {waiving && (
        <WaiveDialog
          api={props.api}
          marinaId={props.marinaId}
          damage={waiving}
          onClose={() => setWaiving(undefined)}
          onSaved={(d) => props.setDamages(props.damages.map((x) => (x.id === d.id ? d : x)))}
        />
      )}
      {props.damages.map((d) => (
        <Group key={d.id} justify="space-between" gap="xs" wrap="wrap" data-testid="rental-damage">
          <Stack gap={2}>
            <Text size="sm" td={d.status === "waived" ? "line-through" : undefined}>
              <b>{d.description}</b> · {fmt.money(d.estimate_cents)} · {t("rental.damage.photos", { count: props.photos.filter((p) => p.damage_id === d.id).length })}
            </Text>
            {d.status === "waived" && (
              <Text size="sm" fw={600} data-testid="damage-waived">
                {t("rental.damage.waivedBecause", { reason: d.waive_reason ?? "" })}
              </Text>
            )}
          </Stack>
          {d.status === "open" && (
            <Group gap="xs">
              <PhotoButton api={props.api} marinaId={props.marinaId} bookingId={props.booking.id} phase="checkin" kind="damage" damageId={d.id} label={t("rental.damage.photo")} />
              <Button variant="subtle" size="md" onClick={() => setEditing(d)} aria-label={t("rental.damage.editOf", { description: d.description })}>
                {t("rental.damage.edit")}
              </Button>
              <Button
                variant="subtle"
                color="red"
                size="md"
                onClick={() =>
                  remove.mutate(d, {
                    onSuccess: () => props.setDamages(props.damages.filter((x) => x.id !== d.id)),
                    onError: (err) => handleProblem(t, err),
                  })
                }
              >
                {t("rental.damage.remove")}
              </Button>
              <Button variant="subtle" size="md" onClick={() => setWaiving(d)} aria-label={t("rental.damage.waiveOf", { description: d.description })}>
                {t("rental.damage.waive")}
              </Button>
            </Group>
          )}
        </Group>
      ))}
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e: React.FormEvent) => {
          e.preventDefault();
          const { cents, errs } = checkDamage(t, description, estimate);
          setErrors(errs);
          if (cents === undefined) return;
          create.mutate(
            { description: description.trim(), estimate_cents: cents },
            {
              onSuccess: (d) => {
                props.setDamages([...props.damages, d]);
                setDescription("");
                setEstimate("");
              },
              onError: (err) => handleProblem(t, err, { fields: ["description", "estimate_cents"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <TextInput label={t("rental.damage.description")} value={description} onChange={(e) => setDescription(e.currentTarget.value)} size="md" error={errors.description} />
        <NumberInput
          label={t("rental.damage.estimate")}
          value={estimate}
          onChange={setEstimate}
          decimalScale={2}
          min={0}
          size="md"
          decimalSeparator={fmt.locale === "it-IT" ? "," : "."}
          thousandSeparator={fmt.locale === "it-IT" ? "." : ","}
          suffix=" €"
          error={errors.estimate_cents}
        />
        <Button type="submit" variant="default" size="md" loading={create.isPending}>
          {t("rental.damage.add")}
        </Button>
      </Stack>
    </Stack>
  );
}

/** A damage's description and estimate corrected before the return is closed; the preview follows. */
function EstimateDialog(props: { api: Api; marinaId: string; damage: Damage; onClose: () => void; onSaved: (d: Damage) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const update = useUpdateDamage(props.api, props.marinaId);
  const [description, setDescription] = useState(props.damage.description);
  const [estimate, setEstimate] = useState<string | number>(props.damage.estimate_cents / 100);
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rental.damage.editTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e: React.FormEvent) => {
          e.preventDefault();
          const { cents, errs } = checkDamage(t, description, estimate);
          setErrors(errs);
          if (cents === undefined) return;
          update.mutate(
            { damage: props.damage, patch: { description: description.trim(), estimate_cents: cents } },
            {
              onSuccess: (d) => {
                props.onSaved(d);
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["description", "estimate_cents"], setFieldErrors: setErrors, onReload: props.onClose }),
            },
          );
        }}
      >
        <TextInput label={t("rental.damage.description")} value={description} onChange={(e) => setDescription(e.currentTarget.value)} size="md" error={errors.description} data-autofocus />
        <NumberInput
          label={t("rental.damage.estimate")}
          value={estimate}
          onChange={setEstimate}
          decimalScale={2}
          min={0}
          size="md"
          decimalSeparator={fmt.locale === "it-IT" ? "," : "."}
          thousandSeparator={fmt.locale === "it-IT" ? "." : ","}
          suffix=" €"
          error={errors.estimate_cents}
        />
        <Group justify="flex-end">
          <Button variant="default" size="md" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" size="md" loading={update.isPending}>
            {t("rental.edit.save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

/** The marina gives up a damage's charge, saying why: it leaves the return's account and the deposit. */
function WaiveDialog(props: { api: Api; marinaId: string; damage: Damage; onClose: () => void; onSaved: (d: Damage) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const update = useUpdateDamage(props.api, props.marinaId);
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rental.damage.waiveTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e: React.FormEvent) => {
          e.preventDefault();
          if (reason.trim() === "") {
            setErrors({ waive_reason: t("rental.damage.waiveReasonRequired") });
            return;
          }
          setErrors({});
          update.mutate(
            { damage: props.damage, patch: { waived: true, waive_reason: reason.trim() } },
            {
              onSuccess: (d) => {
                props.onSaved(d);
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["waive_reason"], setFieldErrors: setErrors, onReload: props.onClose }),
            },
          );
        }}
      >
        <Text size="sm">{t("rental.damage.waiveExplain", { description: props.damage.description, amount: fmt.money(props.damage.estimate_cents) })}</Text>
        <Textarea
          label={t("rental.damage.waiveReason")}
          value={reason}
          onChange={(e) => setReason(e.currentTarget.value)}
          withAsterisk
          maxLength={200}
          autosize
          minRows={2}
          size="md"
          error={errors.waive_reason}
          data-autofocus
        />
        <Group justify="flex-end">
          <Button variant="default" size="md" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" size="md" color="orange" loading={update.isPending}>
            {t("rental.damage.waiveConfirm")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

function Finished(props: { api: Api; marinaId: string; slug: string; booking: RentalBooking; close: () => void; closing: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const b = props.booking;
  if (b.status === "confirmed" || b.status === "held")
    return (
      <Text size="sm" role="status">
        {t("rental.checkin.notOut")}
      </Text>
    );
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" radius="md" role="status" style={{ borderLeft: "6px solid var(--mantine-color-teal-7)" }}>
        <Stack gap={4}>
          <Text fw={700}>{t(`rental.status.${b.status}`)}</Text>
          <Text size="sm">{t("rental.checkin.returnedAt", { when: fmt.instant(b.returned_at) })}</Text>
          <Group gap="xs">
            <DepositBadge status={b.deposit.status} />
            <Text size="sm">{t("rental.checkin.kept", { amount: fmt.money(b.deposit.retained_cents) })}</Text>
          </Group>
        </Stack>
      </Paper>
      {b.status === "returned" && (
        <Button size="md" onClick={props.close} loading={props.closing}>
          {t("rental.booking.close")}
        </Button>
      )}
      <QuickCash api={props.api} marinaId={props.marinaId} booking={b} target="return" />
      <Anchor href={pdfUrl(props.marinaId, b.id, "checkin")} target="_blank" size="sm">
        {t("rental.pdf.checkin")}
      </Anchor>
    </Stack>
  );
}
