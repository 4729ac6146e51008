// The third step, once a berth is held: the countdown of the hold, the guest's and the boat's
// details, the consents, the documents the marina asks for, and the payment.
import { Alert, Anchor, Button, Checkbox, FileInput, Group, NativeSelect, Paper, SimpleGrid, Spoiler, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { BookingConfig, BookingView, DetailsInput, DocumentType, HullType } from "./api";
import { localText } from "./text";
import { countdown } from "./units";

const HULLS: HullType[] = ["monohull_motor", "monohull_sail", "catamaran", "trimaran", "rib", "gozzo", "other"];

export function HoldBanner(props: { expiresAt: string; reference: string; onExpired: () => void; onRestart: () => void }) {
  const { t } = useTranslation();
  const until = Date.parse(props.expiresAt);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, []);
  const over = now >= until;
  const { onExpired } = props;
  useEffect(() => {
    if (over) onExpired();
  }, [over, onExpired]);
  return (
    <Alert color={over ? "red" : "blue"} variant="light" role="status" title={over ? t("book.hold.expired") : t("book.hold.title", { ref: props.reference })}>
      <Group justify="space-between" wrap="wrap" gap="xs">
        {!over && (
          <Text size="sm">
            {t("book.hold.left")} <strong aria-live="off">{countdown(until, now)}</strong>
          </Text>
        )}
        <Anchor component="button" type="button" size="sm" c="blue.9" underline="always" onClick={props.onRestart}>
          {t("book.hold.restart")}
        </Anchor>
      </Group>
    </Alert>
  );
}

interface Form {
  first_name: string;
  last_name: string;
  email: string;
  phone: string;
  country: string;
  vessel_name: string;
  hull_type: HullType;
  registration: string;
  flag: string;
  people_on_board: string;
  expected_arrival_time: string;
  notes: string;
  terms: boolean;
  privacy: boolean;
  marketing: boolean;
}

const EMPTY: Form = {
  first_name: "",
  last_name: "",
  email: "",
  phone: "",
  country: "IT",
  vessel_name: "",
  hull_type: "monohull_motor",
  registration: "",
  flag: "",
  people_on_board: "",
  expected_arrival_time: "",
  notes: "",
  terms: false,
  privacy: false,
  marketing: false,
};

/** The form's name of a server field path. */
const SERVER_FIELD: Record<string, keyof Form> = {
  "customer.first_name": "first_name",
  "customer.last_name": "last_name",
  "customer.email": "email",
  "customer.phone": "phone",
  "customer.country": "country",
  "vessel.name": "vessel_name",
  "vessel.hull_type": "hull_type",
  "vessel.registration": "registration",
  "vessel.flag": "flag",
  people_on_board: "people_on_board",
  expected_arrival_time: "expected_arrival_time",
  consents: "terms",
  "consents.terms_version": "terms",
  "consents.privacy_version": "privacy",
};

export function detailsBody(f: Form, config: BookingConfig, locale: "it" | "en"): DetailsInput {
  const version = (k: string) => config.texts.find((x) => x.kind === k)?.version;
  const marketing = version("marketing");
  const people = Number(f.people_on_board);
  return {
    consents: {
      marketing: f.marketing && marketing !== undefined,
      ...(f.marketing && marketing !== undefined ? { marketing_version: marketing } : {}),
      privacy_version: f.privacy ? (version("privacy") ?? 0) : 0,
      terms_version: f.terms ? (version("terms") ?? 0) : 0,
    },
    customer: {
      country: f.country.trim().toUpperCase(),
      email: f.email.trim(),
      first_name: f.first_name.trim(),
      last_name: f.last_name.trim(),
      locale,
      ...(f.phone.trim() ? { phone: f.phone.trim() } : {}),
    },
    ...(f.expected_arrival_time ? { expected_arrival_time: f.expected_arrival_time } : {}),
    ...(f.notes.trim() ? { notes: f.notes.trim() } : {}),
    ...(f.people_on_board.trim() && Number.isInteger(people) ? { people_on_board: people } : {}),
    vessel: {
      hull_type: f.hull_type,
      name: f.vessel_name.trim(),
      ...(f.registration.trim() ? { registration: f.registration.trim() } : {}),
      ...(f.flag.trim() ? { flag: f.flag.trim().toUpperCase() } : {}),
    },
  };
}

/** What the page checks before sending: required fields and consents; keys of the catalogue. */
export function checkDetails(f: Form, config: BookingConfig): Record<string, string> {
  const e: Record<string, string> = {};
  for (const k of ["first_name", "last_name", "vessel_name"] as const) if (!f[k].trim()) e[k] = "book.invalid.required";
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(f.email.trim())) e.email = "book.invalid.email";
  if (config.required_fields.phone && !f.phone.trim()) e.phone = "book.invalid.required";
  if (!/^[A-Za-z]{2}$/.test(f.country.trim())) e.country = "book.invalid.country";
  if (config.required_fields.people_on_board && !/^[1-9]\d{0,2}$/.test(f.people_on_board.trim())) e.people_on_board = "book.invalid.people";
  if (!f.terms) e.terms = "book.invalid.consent";
  if (!f.privacy) e.privacy = "book.invalid.consent";
  return e;
}

export function DetailsStep(props: {
  config: BookingConfig;
  booking: BookingView | undefined;
  onSubmit: (body: DetailsInput) => Promise<Record<string, string> | undefined>;
  submitting: boolean;
  refusal?: string;
  locked: boolean;
}) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language === "en" ? "en" : "it";
  const [f, setF] = useState<Form>(EMPTY);
  const [errors, setErrors] = useState<Record<string, string>>({});
  // A field's error goes once the guest changes that field.
  const clear = (k: keyof Form) => {
    if (errors[k] === undefined) return;
    const rest = { ...errors };
    delete rest[k];
    setErrors(rest);
  };
  const set = (k: keyof Form) => (e: React.ChangeEvent<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>) => {
    setF({ ...f, [k]: e.currentTarget.value });
    clear(k);
  };
  const tick = (k: "terms" | "privacy" | "marketing") => (e: React.ChangeEvent<HTMLInputElement>) => {
    setF({ ...f, [k]: e.currentTarget.checked });
    clear(k);
  };
  const text = (k: string) => props.config.texts.find((x) => x.kind === k);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const local = checkDetails(f, props.config);
    const shown: Record<string, string> = {};
    for (const [k, v] of Object.entries(local)) shown[k] = t(v);
    setErrors(shown);
    if (Object.keys(local).length > 0) return;
    const server = await props.onSubmit(detailsBody(f, props.config, lang));
    if (server) {
      const mapped: Record<string, string> = {};
      for (const [k, v] of Object.entries(server)) mapped[SERVER_FIELD[k] ?? k] = v;
      setErrors(mapped);
    }
  };
  const done = props.booking?.details_complete === true;
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="step-details">
      <form onSubmit={(e) => void submit(e)} noValidate>
        <fieldset disabled={props.locked} style={{ border: 0, padding: 0, margin: 0 }}>
          <Stack gap="sm">
            <Title order={2} size="h3" id="step-details">
              {t("book.details.title")}
            </Title>
            <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
              <TextInput label={t("book.details.firstName")} required autoComplete="given-name" value={f.first_name} onChange={set("first_name")} error={errors.first_name} />
              <TextInput label={t("book.details.lastName")} required autoComplete="family-name" value={f.last_name} onChange={set("last_name")} error={errors.last_name} />
              <TextInput label={t("book.details.email")} required type="email" autoComplete="email" value={f.email} onChange={set("email")} error={errors.email} />
              <TextInput
                label={t("book.details.phone")}
                required={props.config.required_fields.phone}
                type="tel"
                autoComplete="tel"
                value={f.phone}
                onChange={set("phone")}
                error={errors.phone}
              />
              <TextInput label={t("book.details.country")} required maxLength={2} autoComplete="country" value={f.country} onChange={set("country")} error={errors.country} description={t("book.details.countryHint")} />
              {props.config.required_fields.people_on_board && (
                <TextInput label={t("book.details.people")} required inputMode="numeric" value={f.people_on_board} onChange={set("people_on_board")} error={errors.people_on_board} />
              )}
            </SimpleGrid>
            <Title order={3} size="h4">
              {t("book.details.vessel")}
            </Title>
            <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
              <TextInput label={t("book.details.vesselName")} required value={f.vessel_name} onChange={set("vessel_name")} error={errors.vessel_name} />
              <NativeSelect
                label={t("book.details.hull")}
                required
                value={f.hull_type}
                onChange={set("hull_type")}
                error={errors.hull_type}
                data={HULLS.map((h) => ({ value: h, label: t(`book.hull.${h}`) }))}
              />
              <TextInput label={t("book.details.registration")} value={f.registration} onChange={set("registration")} error={errors.registration} />
              <TextInput label={t("book.details.flag")} maxLength={2} value={f.flag} onChange={set("flag")} error={errors.flag} description={t("book.details.countryHint")} />
              <TextInput label={t("book.details.arrivalTime")} type="time" value={f.expected_arrival_time} onChange={set("expected_arrival_time")} error={errors.expected_arrival_time} />
            </SimpleGrid>
            <Textarea label={t("book.details.notes")} autosize minRows={2} value={f.notes} onChange={set("notes")} error={errors.notes} />
            {(["terms", "privacy", "marketing"] as const).map((k) => {
              const ref = text(k);
              if (!ref) return null;
              return (
                <Stack gap={4} key={k}>
                  <Spoiler maxHeight={48} showLabel={t("book.details.readMore")} hideLabel={t("book.details.readLess")}>
                    <Text size="sm" c="gray.7" style={{ whiteSpace: "pre-wrap" }}>
                      {localText(ref.text, lang)}
                    </Text>
                  </Spoiler>
                  <Checkbox
                    label={t(`book.details.consent.${k}`)}
                    required={k !== "marketing"}
                    checked={f[k]}
                    onChange={tick(k)}
                    error={errors[k]}
                  />
                </Stack>
              );
            })}
            {props.refusal && (
              <Alert color="red" variant="light" role="alert">
                {props.refusal}
              </Alert>
            )}
            <Group justify="flex-end">
              <Button type="submit" loading={props.submitting} variant={done ? "default" : "filled"}>
                {done ? t("book.details.update") : t("book.details.submit")}
              </Button>
            </Group>
          </Stack>
        </fieldset>
      </form>
    </Paper>
  );
}

export function DocumentsStep(props: {
  booking: BookingView;
  documentsLater: boolean;
  onUpload: (type: DocumentType, file: File) => Promise<string | undefined>;
}) {
  const { t } = useTranslation();
  const [files, setFiles] = useState<Record<string, File | null>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<string>();
  const missing = props.booking.missing_documents;
  const have = props.booking.documents;
  if (missing.length === 0 && have.length === 0) return null;
  const upload = async (type: DocumentType) => {
    const file = files[type];
    if (!file) return;
    setBusy(type);
    const err = await props.onUpload(type, file);
    setBusy(undefined);
    setErrors({ ...errors, [type]: err ?? "" });
    if (!err) setFiles({ ...files, [type]: null });
  };
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="step-docs">
      <Stack gap="sm">
        <Title order={2} size="h3" id="step-docs">
          {t("book.docs.title")}
        </Title>
        <Text size="sm" c="gray.7">
          {props.documentsLater ? t("book.docs.later") : t("book.docs.now")}
        </Text>
        {have.map((d) => (
          <Text size="sm" key={d.id}>
            ✓ {t(`book.docType.${d.type}`)}
          </Text>
        ))}
        {missing.map((type) => (
          <Group key={type} align="flex-end" wrap="nowrap">
            <FileInput
              style={{ flex: 1 }}
              label={t(`book.docType.${type}`)}
              accept="application/pdf,image/jpeg,image/png"
              value={files[type] ?? null}
              onChange={(file) => setFiles({ ...files, [type]: file })}
              error={errors[type] || undefined}
              placeholder={t("book.docs.pick")}
              clearable
            />
            <Button variant="default" onClick={() => void upload(type)} loading={busy === type} disabled={!files[type]}>
              {t("book.docs.upload")}
            </Button>
          </Group>
        ))}
      </Stack>
    </Paper>
  );
}

export function PayStep(props: { dueNow: string; onPay: () => void; paying: boolean; refusal?: string; ready: boolean }) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="step-pay">
      <Stack gap="sm">
        <Title order={2} size="h3" id="step-pay">
          {t("book.pay.title")}
        </Title>
        <Text size="sm">{t("book.pay.explain", { amount: props.dueNow })}</Text>
        {props.refusal && (
          <Alert color="red" variant="light" role="alert">
            {props.refusal}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button onClick={props.onPay} loading={props.paying} disabled={!props.ready}>
            {t("book.pay.submit")}
          </Button>
        </Group>
      </Stack>
    </Paper>
  );
}
