// The check-out on the dock, on a phone: the renter's identity and licence, the checklist with
// fuel and engine hours, photos of the boat, the rental contract signed on the screen, the
// deposit taken; then the boat is handed over. Each part shows whether the server still misses it.
import { Anchor, Breadcrumbs, Button, Group, NumberInput, Select, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  pdfUrl,
  useBooking,
  useCheckOut,
  useHandover,
  usePutIdentity,
  useRentalSettings,
  useSignContract,
  useStartDeposit,
  useUnits,
  type Deposit,
  type Handover,
  type RentalBooking,
  type RentalSettings,
} from "./api";
import { AnchorLink, DepositBadge, useFormat } from "./common";
import { ChecklistPart, MissingList, PhotoButton, PhotosPart, Step } from "./HandoverParts";
import { QrImage } from "./QuickCash";
import "./rental.css";

export function CheckOutPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; bookingId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const booking = useBooking(props.api, props.marinaId, props.bookingId);
  const handover = useHandover(props.api, props.marinaId, props.bookingId, "checkout");
  const settings = useRentalSettings(props.api, props.marinaId);
  const units = useUnits(props.api, props.marinaId);
  const action = useActionKey();
  const checkOut = useCheckOut(props.api, props.marinaId, action);
  const [note, setNote] = useState("");
  const b = booking.data;
  const h = handover.data;
  const s = settings.data;
  const unit = units.data?.find((u) => u.id === b?.unit_id);
  const title = b ? t("rental.checkout.titleOf", { unit: b.unit_code }) : t("rental.checkout.title");
  const error = booking.error ?? handover.error ?? settings.error;
  const locked = b !== undefined && b.status !== "confirmed";
  const has = (m: string) => h !== undefined && !h.missing.includes(m as never);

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
      <PageFrame title={title} marina={props.marinaName} intro={b ? `${b.number} · ${b.renter?.name ?? ""} · ${fmt.point(b.start)} → ${fmt.point(b.end, b.start.date)}` : undefined}>
        {error ? (
          <ErrorState error={error} onRetry={() => void Promise.all([booking.refetch(), handover.refetch(), settings.refetch()])} />
        ) : b === undefined || h === undefined || s === undefined ? (
          <LoadingRows rows={8} height={48} />
        ) : (
          <Stack gap="sm">
            {locked && (
              <Text size="sm" role="status">
                {t("rental.checkout.notConfirmed", { status: t(`rental.status.${b.status}`) })}
              </Text>
            )}
            <MissingList handover={h} />
            <Step n={1} id="co-identity" title={t("rental.checkout.identity")} done={has("identity") && has("licence")}>
              <IdentityPart api={props.api} marinaId={props.marinaId} booking={b} handover={h} locked={locked} />
            </Step>
            <Step n={2} id="co-checklist" title={t("rental.handover.checklist")} done={has("checklist") && has("fuel") && has("engine_hours")}>
              <ChecklistPart api={props.api} marinaId={props.marinaId} bookingId={b.id} phase="checkout" handover={h} settings={s} unit={unit} locked={locked} />
            </Step>
            <Step n={3} id="co-photos" title={t("rental.handover.photos")} done={has("photos")}>
              <PhotosPart api={props.api} marinaId={props.marinaId} bookingId={b.id} phase="checkout" handover={h} min={s.checkout_min_photos} locked={locked} />
            </Step>
            <Step n={4} id="co-contract" title={t("rental.checkout.contract")} done={h.contract_signed}>
              <ContractPart api={props.api} marinaId={props.marinaId} booking={b} handover={h} locked={locked} />
            </Step>
            <Step n={5} id="co-deposit" title={t("rental.deposit.title")} done={has("deposit")}>
              <DepositPart api={props.api} marinaId={props.marinaId} booking={b} settings={s} locked={locked} />
            </Step>
            {!locked && (
              <Stack
                gap="sm"
                component="form"
                onSubmit={(e: React.FormEvent) => {
                  e.preventDefault();
                  checkOut.mutate(
                    { booking: b, note: note.trim() || undefined },
                    {
                      onSuccess: (r) => {
                        notifications.show({ color: "green", message: t("rental.checkout.done", { unit: r.unit_code, number: r.number }) });
                        void navigate({ to: "/$marina/rental/bookings/$bookingId", params: { marina: props.slug, bookingId: r.id } });
                      },
                      onError: (err) => handleProblem(t, err, { onReload: () => void booking.refetch() }),
                    },
                  );
                }}
              >
                <Textarea label={t("rental.handover.finalNote")} value={note} onChange={(e) => setNote(e.currentTarget.value)} autosize minRows={2} />
                <Button type="submit" size="lg" fullWidth disabled={h.missing.length > 0} loading={checkOut.isPending}>
                  {t("rental.checkout.submit", { unit: b.unit_code })}
                </Button>
              </Stack>
            )}
            {b.checked_out_at !== undefined && (
              <Anchor href={pdfUrl(props.marinaId, b.id, "checkout")} target="_blank" size="sm">
                {t("rental.pdf.checkout")}
              </Anchor>
            )}
          </Stack>
        )}
      </PageFrame>
    </Stack>
  );
}

const DOC_TYPES = ["identity_card", "passport", "driving_licence", "other"] as const;
const IDENTITY_FIELDS = ["document_type", "document_number", "document_expires_on", "document_issuer", "licence_number", "licence_category", "licence_expires_on"] as const;

function IdentityPart(props: { api: Api; marinaId: string; booking: RentalBooking; handover: Handover; locked: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const put = usePutIdentity(props.api, props.marinaId, props.booking.id);
  const empty = { document_type: "identity_card", document_number: "", document_expires_on: "", document_issuer: "", licence_number: "", licence_category: "", licence_expires_on: "" };
  const [form, setForm] = useState(empty);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const id = props.handover.identity;
  const licence = props.booking.licence_required;
  const set = (k: keyof typeof empty) => (e: React.ChangeEvent<HTMLInputElement>) => setForm({ ...form, [k]: e.currentTarget.value });
  const count = (kind: string) => props.handover.files.filter((f) => f.kind === kind).length;
  return (
    <Stack gap="sm">
      <Text size="sm" aria-live="polite">
        {licence ? t("rental.identity.photos", { doc: count("id_document"), licence: count("licence") }) : t("rental.identity.photosDoc", { doc: count("id_document") })}
      </Text>
      {id !== undefined && (
        <Text size="sm" role="status">
          {t("rental.identity.saved", {
            type: t(`rental.identity.types.${id.document_type}`),
            number: id.document_number_masked,
            expires: fmt.date(id.document_expires_on),
          })}
          {id.licence_number_masked ? ` · ${t("rental.identity.licenceSaved", { number: id.licence_number_masked, expires: fmt.date(id.licence_expires_on) })}` : ""}
        </Text>
      )}
      {!props.locked && (
        <Stack
          gap="sm"
          component="form"
          onSubmit={(e: React.FormEvent) => {
            e.preventDefault();
            const body = Object.fromEntries(Object.entries(form).filter(([, v]) => v.trim() !== "").map(([k, v]) => [k, v.trim()]));
            put.mutate(body, {
              onSuccess: () => {
                // The numbers are not kept on the phone once the server has them.
                setForm(empty);
                setErrors({});
                notifications.show({ color: "green", message: t("rental.identity.done") });
              },
              onError: (err) => handleProblem(t, err, { fields: IDENTITY_FIELDS, setFieldErrors: setErrors }),
            });
          }}
        >
          <Select
            label={t("rental.identity.type")}
            data={DOC_TYPES.map((d) => ({ value: d, label: t(`rental.identity.types.${d}`) }))}
            value={form.document_type}
            onChange={(v) => v && setForm({ ...form, document_type: v })}
            allowDeselect={false}
            size="md"
            error={errors.document_type}
          />
          <Group grow gap="sm" align="flex-start" wrap="wrap">
            <TextInput label={t("rental.identity.number")} value={form.document_number} onChange={set("document_number")} size="md" withAsterisk error={errors.document_number} autoComplete="off" />
            <TextInput label={t("rental.identity.expires")} type="date" value={form.document_expires_on} onChange={set("document_expires_on")} size="md" withAsterisk error={errors.document_expires_on} />
          </Group>
          <TextInput label={t("rental.identity.issuer")} value={form.document_issuer} onChange={set("document_issuer")} size="md" error={errors.document_issuer} />
          {licence && (
            <Group grow gap="sm" align="flex-start" wrap="wrap">
              <TextInput label={t("rental.identity.licenceNumber")} value={form.licence_number} onChange={set("licence_number")} size="md" withAsterisk error={errors.licence_number} autoComplete="off" />
              <TextInput label={t("rental.identity.licenceCategory")} value={form.licence_category} onChange={set("licence_category")} size="md" error={errors.licence_category} />
              <TextInput label={t("rental.identity.licenceExpires")} type="date" value={form.licence_expires_on} onChange={set("licence_expires_on")} size="md" withAsterisk error={errors.licence_expires_on} />
            </Group>
          )}
          <Group gap="sm" wrap="wrap">
            <Button type="submit" size="md" loading={put.isPending}>
              {t("rental.identity.save")}
            </Button>
            <PhotoButton api={props.api} marinaId={props.marinaId} bookingId={props.booking.id} phase="checkout" kind="id_document" label={t("rental.identity.photo")} />
            {licence && <PhotoButton api={props.api} marinaId={props.marinaId} bookingId={props.booking.id} phase="checkout" kind="licence" label={t("rental.identity.licencePhoto")} />}
          </Group>
        </Stack>
      )}
    </Stack>
  );
}

/** A signature drawn with a finger: the strokes on a canvas, sent as a PNG. */
function SignaturePad(props: { onChange: (png: string | undefined) => void; label: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const drawing = useRef(false);
  const drawn = useRef(false);
  useEffect(() => {
    const c = ref.current;
    if (c === null) return;
    const ratio = window.devicePixelRatio || 1;
    c.width = c.clientWidth * ratio;
    c.height = c.clientHeight * ratio;
    const g = c.getContext("2d");
    if (g === null) return;
    g.scale(ratio, ratio);
    g.lineWidth = 2.5;
    g.lineCap = "round";
    g.lineJoin = "round";
    g.strokeStyle = "#111";
  }, []);
  const at = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top] as const;
  };
  const finish = () => {
    if (!drawing.current) return;
    drawing.current = false;
    if (drawn.current) props.onChange(ref.current?.toDataURL("image/png").split(",")[1]);
  };
  return (
    <canvas
      ref={ref}
      className="rp-signature"
      role="img"
      aria-label={props.label}
      data-testid="signature-pad"
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture(e.pointerId);
        const g = e.currentTarget.getContext("2d");
        const [x, y] = at(e);
        g?.beginPath();
        g?.moveTo(x, y);
        drawing.current = true;
      }}
      onPointerMove={(e) => {
        if (!drawing.current) return;
        const g = e.currentTarget.getContext("2d");
        const [x, y] = at(e);
        g?.lineTo(x, y);
        g?.stroke();
        drawn.current = true;
      }}
      onPointerUp={finish}
      onPointerCancel={finish}
      onPointerLeave={finish}
    />
  );
}

function ContractPart(props: { api: Api; marinaId: string; booking: RentalBooking; handover: Handover; locked: boolean }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const sign = useSignContract(props.api, props.marinaId, props.booking.id, action);
  const [png, setPng] = useState<string | undefined>();
  const [pad, setPad] = useState(0);
  const [signer, setSigner] = useState(props.booking.renter?.name ?? "");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const pdf = (
    <Anchor href={pdfUrl(props.marinaId, props.booking.id, "contract")} target="_blank" size="sm">
      {t("rental.pdf.contract")}
    </Anchor>
  );
  if (props.handover.contract_signed)
    return (
      <Stack gap={4}>
        <Text size="sm" role="status">
          {t("rental.contract.signed")}
        </Text>
        {pdf}
      </Stack>
    );
  if (props.locked) return pdf;
  return (
    <Stack gap="sm">
      <Text size="sm">{t("rental.contract.read")}</Text>
      {pdf}
      <TextInput label={t("rental.contract.signer")} value={signer} onChange={(e) => setSigner(e.currentTarget.value)} size="md" error={errors.signer_name} />
      <Stack gap={4}>
        <Text size="sm" fw={500} id="signature-label">
          {t("rental.contract.signHere")}
        </Text>
        <SignaturePad key={pad} onChange={setPng} label={t("rental.contract.padLabel")} />
        {errors.signature_png && (
          <Text size="sm" c="red.8">
            {errors.signature_png}
          </Text>
        )}
      </Stack>
      <Group gap="sm" wrap="wrap">
        <Button
          size="md"
          disabled={png === undefined}
          loading={sign.isPending}
          onClick={() =>
            sign.mutate(
              { driver: "screen", signature_png: png, signer_name: signer.trim() || undefined, device_label: navigator.userAgent.slice(0, 80) },
              {
                onSuccess: () => notifications.show({ color: "green", message: t("rental.contract.done") }),
                onError: (err) => handleProblem(t, err, { fields: ["signature_png", "signer_name"], setFieldErrors: setErrors }),
              },
            )
          }
        >
          {t("rental.contract.sign")}
        </Button>
        <Button
          size="md"
          variant="default"
          onClick={() => {
            setPng(undefined);
            setPad((n) => n + 1);
          }}
        >
          {t("rental.contract.clear")}
        </Button>
      </Group>
    </Stack>
  );
}

function DepositPart(props: { api: Api; marinaId: string; booking: RentalBooking; settings: RentalSettings; locked: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const start = useStartDeposit(props.api, props.marinaId, props.booking.id, action);
  const modes = [...props.settings.deposit_modes.filter((m) => m !== "preauth" || props.settings.preauth_available), "waived"];
  const [mode, setMode] = useState(modes[0] ?? "cash");
  const [amount, setAmount] = useState<string | number>(props.booking.deposit.amount_cents / 100);
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const d: Deposit = start.data ?? props.booking.deposit;
  const taken = ["held", "authorized", "waived"].includes(d.status);
  return (
    <Stack gap="sm">
      <Group gap="xs">
        <DepositBadge status={d.status} />
        <Text size="sm">{fmt.money(d.amount_cents)}</Text>
        {d.mode !== undefined && <Text size="sm">· {t(`rental.depositModes.${d.mode}`)}</Text>}
      </Group>
      {d.status === "pending" && d.checkout_url !== undefined && (
        <Stack gap={4}>
          <Text size="sm">{t("rental.deposit.preauthWaiting")}</Text>
          {d.checkout_qr_svg !== undefined && <QrImage svg={d.checkout_qr_svg} alt={t("rental.deposit.qr")} />}
          <Anchor href={d.checkout_url} target="_blank" size="sm">
            {t("rental.deposit.preauthLink")}
          </Anchor>
        </Stack>
      )}
      {!taken && !props.locked && (
        <Stack
          gap="sm"
          component="form"
          onSubmit={(e: React.FormEvent) => {
            e.preventDefault();
            const cents = parseMoney(String(amount), "en-US");
            if (mode !== "waived" && (cents === undefined || cents <= 0)) {
              setErrors({ amount_cents: t("rental.deposit.amountInvalid") });
              return;
            }
            start.mutate(
              { mode, amount_cents: mode === "waived" ? undefined : cents, reason: mode === "waived" ? reason.trim() : undefined, register_id: props.settings.default_register_id },
              {
                onSuccess: (r) => notifications.show({ color: "green", message: t("rental.deposit.started", { status: t(`rental.depositStatus.${r.status}`) }) }),
                onError: (err) => handleProblem(t, err, { fields: ["mode", "amount_cents", "reason", "register_id"], setFieldErrors: setErrors }),
              },
            );
          }}
        >
          <Group grow gap="sm" align="flex-start" wrap="wrap">
            <Select
              label={t("rental.deposit.mode")}
              data={modes.map((m) => ({ value: m, label: t(`rental.depositModes.${m}`) }))}
              value={mode}
              onChange={(v) => v && setMode(v)}
              allowDeselect={false}
              size="md"
              error={errors.mode}
            />
            {mode !== "waived" && (
              <NumberInput
                label={t("rental.deposit.amount")}
                value={amount}
                onChange={setAmount}
                decimalScale={2}
                min={0}
                size="md"
                decimalSeparator={fmt.locale === "it-IT" ? "," : "."}
                thousandSeparator={fmt.locale === "it-IT" ? "." : ","}
                suffix=" €"
                error={errors.amount_cents}
              />
            )}
          </Group>
          {mode === "waived" && <TextInput label={t("rental.deposit.waiveReason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} withAsterisk size="md" error={errors.reason} />}
          <Button type="submit" size="md" loading={start.isPending}>
            {t(mode === "waived" ? "rental.deposit.waive" : mode === "preauth" ? "rental.deposit.preauth" : "rental.deposit.take")}
          </Button>
        </Stack>
      )}
    </Stack>
  );
}
