// The page behind a link mailed to a customer: a quote, a renewal, a signature, a yard quote,
// documents asked for, or unsubscribing. A link that no longer works says so and names the
// marina to call.
import {
  Alert,
  Anchor,
  Button,
  Checkbox,
  FileInput,
  Group,
  NativeSelect,
  Paper,
  PinInput,
  Radio,
  Skeleton,
  Stack,
  Table,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { problemOf } from "@vorlo/shared/ui/problems";
import {
  documentHref,
  MAX_UPLOAD_BYTES,
  UPLOAD_TYPES,
  useLink,
  useLinkActions,
  type Deposit,
  type LinkDocumentType,
  type PublicLink,
  type QuoteAccept,
} from "./api";

function useMoney() {
  const { i18n } = useTranslation();
  return (cents: number) => formatMoney(cents, "EUR", i18n.language);
}

/** A civil date (YYYY-MM-DD) as the customer's language writes it; empty stays empty. */
function useDate() {
  const { i18n } = useTranslation();
  return (date: string | undefined) => (date ? formatCivilDate(date, i18n.language) : "");
}

function Refused({ err, marina }: { err: unknown; marina: string }) {
  const { t } = useTranslation();
  const p = problemOf(err);
  const text =
    p.type === "link_invalid" || p.status === 404 || p.status === 410
      ? t("link.invalid", { marina })
      : t(`link.problem.${p.type}`, {
          defaultValue: t(`problems.${p.type}`, { defaultValue: p.title }),
        });
  return (
    <Alert color="red" variant="light" role="alert">
      {text}
    </Alert>
  );
}

function Section(props: { title: string; children: ReactNode }) {
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-label={props.title}>
      <Stack gap="sm">
        <Title order={2} size="h3">
          {props.title}
        </Title>
        {props.children}
      </Stack>
    </Paper>
  );
}

function DepositNote({ deposit }: { deposit: Deposit | undefined }) {
  const { t } = useTranslation();
  const money = useMoney();
  const date = useDate();
  if (!deposit) return null;
  const b = deposit.bank_details;
  return (
    <Stack gap={2}>
      <Text size="sm">
        {t("link.deposit", {
          amount: money(deposit.amount_cents),
          due: date(deposit.due_on),
        })}
      </Text>
      {b?.iban && (
        <Text size="sm">
          {t("link.bank", {
            iban: b.iban,
            holder: b.holder ?? "",
            reference: deposit.reference ?? "",
          })}
        </Text>
      )}
    </Stack>
  );
}

function QuoteView({ link, slug, token, api, marina }: { link: PublicLink; slug: string; token: string; api: Api; marina: string }) {
  const { t } = useTranslation();
  const money = useMoney();
  const date = useDate();
  const q = link.quote!;
  const a = useLinkActions(api, slug, token);
  const [option, setOption] = useState(q.options[0]?.id ?? "");
  const [data, setData] = useState<MissingValues>({});
  const done = a.acceptQuote.data;
  const missing = q.missing_fields;
  const fieldErrors = new Map((problemOf(a.acceptQuote.error).errors ?? []).map((e) => [e.field, e.code]));
  return (
    <Section title={t("link.quote.title", { code: q.code })}>
      <Text size="sm">
        {t("link.quote.intro", {
          vessel: q.vessel_name,
          until: date(q.valid_until),
        })}
      </Text>
      <Anchor href={documentHref(slug, token)} target="_blank" underline="always">
        {t("link.document")}
      </Anchor>
      {done ? (
        <>
          <Alert color="green" variant="light" role="status">
            {t("link.quote.accepted", { code: done.contract_code })}
          </Alert>
          <DepositNote deposit={done.deposit} />
          {done.signature_link && (
            <Anchor href={done.signature_link} underline="always">
              {t("link.quote.sign")}
            </Anchor>
          )}
        </>
      ) : (
        <>
          <Radio.Group value={option} onChange={setOption} label={t("link.quote.options")}>
            <Stack gap="xs" mt="xs">
              {q.options.map((o) => (
                <Radio
                  key={o.id}
                  value={o.id}
                  label={[o.label, (o.resource_codes ?? []).join(", "), `${date(o.starts_on)} → ${date(o.ends_on)}`, money(o.total_cents)]
                    .filter(Boolean)
                    .join(" · ")}
                  description={
                    o.deposit_cents > 0
                      ? t("link.quote.depositOf", {
                          amount: money(o.deposit_cents),
                        })
                      : undefined
                  }
                />
              ))}
            </Stack>
          </Radio.Group>
          {missing.length > 0 && q.status === "sent" && (
            <MissingData missing={missing} values={data} onChange={setData} errors={fieldErrors} slug={slug} token={token} api={api} marina={marina} />
          )}
          {a.acceptQuote.error &&
            fieldErrors.size === 0 &&
            (problemOf(a.acceptQuote.error).type === "link_invalid" ? (
              // The link itself opened, so the refusal is the quote's: a transit quote is
              // confirmed by the office, not online.
              <Alert color="yellow" variant="light" role="alert">
                {t("link.quote.notOnline", { marina })}
              </Alert>
            ) : (
              <Refused err={a.acceptQuote.error} marina={marina} />
            ))}
          <Group justify="flex-end">
            <Button
              onClick={() =>
                a.acceptQuote.mutate({
                  optionId: option,
                  ...acceptData(missing, data),
                })
              }
              loading={a.acceptQuote.isPending}
              disabled={!option || q.status !== "sent"}
            >
              {t("link.quote.accept")}
            </Button>
          </Group>
        </>
      )}
    </Section>
  );
}

const capital = (s: string) => s.charAt(0).toLocaleUpperCase() + s.slice(1);

interface MissingValues {
  line1?: string;
  postalCode?: string;
  city?: string;
  province?: string;
  fiscalCode?: string;
  registration?: string;
}

/** What the customer typed for the data the quote still misses, as the acceptance sends it. */
function acceptData(missing: string[], v: MissingValues): Pick<QuoteAccept, "customer" | "vessel"> {
  const customer: NonNullable<QuoteAccept["customer"]> = {};
  if (missing.includes("address") && v.line1?.trim())
    customer.address = {
      line1: v.line1.trim(),
      postal_code: v.postalCode?.trim() ?? "",
      city: v.city?.trim() ?? "",
      province: v.province?.trim() ?? "",
      country: "IT",
    };
  if (missing.includes("fiscal_code") && v.fiscalCode?.trim()) customer.fiscal_code = v.fiscalCode.trim();
  const out: Pick<QuoteAccept, "customer" | "vessel"> = {};
  if (Object.keys(customer).length > 0) out.customer = customer;
  if (missing.includes("vessel_registration") && v.registration?.trim()) out.vessel = { registration: v.registration.trim() };
  return out;
}

const DOCUMENT_NEEDS: Record<string, LinkDocumentType[]> = {
  identity_document: ["identity_card", "passport", "driving_licence"],
  insurance_expiry: ["insurance_policy"],
  insurance_document: ["insurance_policy"],
};

/**
 * What the marina needs before the quote can be accepted online: the data typed here go with
 * the acceptance, the documents are uploaded first (each upload asks the server again what is
 * still missing).
 */
function MissingData(props: {
  missing: string[];
  values: MissingValues;
  onChange: (v: MissingValues) => void;
  errors: Map<string, string>;
  slug: string;
  token: string;
  api: Api;
  marina: string;
}) {
  const { t } = useTranslation();
  const { missing, values: v, errors } = props;
  const set = (k: keyof MissingValues) => (e: React.ChangeEvent<HTMLInputElement>) => props.onChange({ ...v, [k]: e.currentTarget.value });
  const err = (field: string, missingName: string) => {
    const code = errors.get(field) ?? (errors.has(`missing_fields.${missingName}`) ? "required" : undefined);
    return code
      ? t(`link.missing.error.${code}`, {
          defaultValue: t("link.missing.error.invalid"),
        })
      : undefined;
  };
  const docs = [...new Set(missing.filter((m) => DOCUMENT_NEEDS[m]))];
  return (
    <Stack gap="sm" component="section" aria-labelledby="missing-title">
      <Text fw={600} id="missing-title">
        {t("link.missing.title")}
      </Text>
      <Text size="sm">
        {t("link.missing.intro", {
          list: [...new Set(missing)].map((m) => t(`link.missing.name.${m}`, { defaultValue: m })).join(", "),
        })}
      </Text>
      {missing.includes("address") && (
        <Stack gap="xs">
          <TextInput
            label={t("link.missing.line1")}
            required
            value={v.line1 ?? ""}
            onChange={set("line1")}
            error={err("customer.address", "address")}
            autoComplete="address-line1"
          />
          <Group grow align="flex-start">
            <TextInput label={t("link.missing.postalCode")} value={v.postalCode ?? ""} onChange={set("postalCode")} autoComplete="postal-code" />
            <TextInput label={t("link.missing.city")} value={v.city ?? ""} onChange={set("city")} autoComplete="address-level2" />
            <TextInput label={t("link.missing.province")} value={v.province ?? ""} onChange={set("province")} maxLength={8} />
          </Group>
        </Stack>
      )}
      {missing.includes("fiscal_code") && (
        <TextInput
          label={t("link.missing.fiscalCode")}
          required
          value={v.fiscalCode ?? ""}
          onChange={set("fiscalCode")}
          error={err("customer.fiscal_code", "fiscal_code")}
        />
      )}
      {missing.includes("vessel_registration") && (
        <TextInput
          label={t("link.missing.registration")}
          required
          value={v.registration ?? ""}
          onChange={set("registration")}
          error={err("vessel.registration", "vessel_registration")}
        />
      )}
      {docs.map((need) => (
        <DocumentUpload
          key={need}
          types={DOCUMENT_NEEDS[need]!}
          title={capital(t(`link.missing.name.${need}`))}
          needsExpiry={need !== "identity_document"}
          error={err(`missing_fields.${need}`, need)}
          slug={props.slug}
          token={props.token}
          api={props.api}
          marina={props.marina}
        />
      ))}
    </Stack>
  );
}

/** One document sent through the link: its type, the file (of the accepted kinds and size) and, where it matters, its expiry. */
function DocumentUpload(props: {
  types: LinkDocumentType[];
  title: string;
  needsExpiry: boolean;
  error?: string;
  slug: string;
  token: string;
  api: Api;
  marina: string;
}) {
  const { t } = useTranslation();
  const a = useLinkActions(props.api, props.slug, props.token);
  const [type, setType] = useState<LinkDocumentType>(props.types[0]!);
  const [file, setFile] = useState<File | null>(null);
  const [expires, setExpires] = useState("");
  const [sent, setSent] = useState<string[]>([]);
  const tooBig = file !== null && file.size > MAX_UPLOAD_BYTES;
  return (
    <Paper withBorder p="sm" radius="md" role="group" aria-label={props.title}>
      <Stack gap="xs">
        <Text size="sm" fw={600}>
          {props.title}
        </Text>
        {props.types.length > 1 && (
          <NativeSelect
            label={t("link.docs.type")}
            value={type}
            onChange={(e) => setType(e.currentTarget.value as LinkDocumentType)}
            data={props.types.map((d) => ({
              value: d,
              label: t(`link.docType.${d}`),
            }))}
          />
        )}
        <FileInput
          label={t("link.docs.file")}
          description={t("link.docs.accepted")}
          accept={UPLOAD_TYPES}
          value={file}
          onChange={setFile}
          placeholder={t("book.docs.pick")}
          error={tooBig ? t("link.docs.tooBig") : props.error}
          clearable
          clearButtonProps={{ "aria-label": t("link.docs.clear") }}
        />
        {props.needsExpiry && (
          <TextInput type="date" label={t("link.docs.expires")} required value={expires} onChange={(e) => setExpires(e.currentTarget.value)} />
        )}
        {sent.map((s) => (
          <Text size="sm" key={s} role="status">
            {t("link.docs.sent", { what: s })}
          </Text>
        ))}
        {a.upload.error && <Refused err={a.upload.error} marina={props.marina} />}
        <Group justify="flex-end">
          <Button
            variant="default"
            disabled={!file || tooBig || (props.needsExpiry && !expires)}
            loading={a.upload.isPending}
            onClick={() =>
              file &&
              a.upload.mutate(
                {
                  type,
                  file,
                  expiresOn: props.needsExpiry ? expires : undefined,
                },
                {
                  onSuccess: () => {
                    setSent([...sent, `${t(`link.docType.${type}`)} · ${file.name}`]);
                    setFile(null);
                  },
                },
              )
            }
          >
            {t("book.docs.upload")}
          </Button>
        </Group>
      </Stack>
    </Paper>
  );
}

function RenewalView({ link, slug, token, api, marina }: { link: PublicLink; slug: string; token: string; api: Api; marina: string }) {
  const { t } = useTranslation();
  const money = useMoney();
  const date = useDate();
  const r = link.renewal!;
  const a = useLinkActions(api, slug, token);
  const [plan, setPlan] = useState<"standard" | "early_payment">("standard");
  const [reason, setReason] = useState("");
  const result = a.acceptRenewal.data ?? a.declineRenewal.data;
  const err = a.acceptRenewal.error ?? a.declineRenewal.error;
  return (
    <Section title={t("link.renewal.title")}>
      <Text size="sm">
        {t("link.renewal.intro", {
          vessel: r.vessel_name,
          from: date(r.new_starts_on),
          to: date(r.new_ends_on),
          deadline: date(r.deadline_on),
        })}
      </Text>
      <Table>
        <Table.Tbody>
          <Table.Tr>
            <Table.Th scope="row">{t("link.renewal.old")}</Table.Th>
            <Table.Td>{money(r.old_total_cents)}</Table.Td>
          </Table.Tr>
          <Table.Tr>
            <Table.Th scope="row">{t("link.renewal.new")}</Table.Th>
            <Table.Td data-testid="renewal-total">{money(r.new_total_cents)}</Table.Td>
          </Table.Tr>
          {r.early_payment_total_cents !== undefined && (
            <Table.Tr>
              <Table.Th scope="row">{t("link.renewal.early")}</Table.Th>
              <Table.Td>{money(r.early_payment_total_cents)}</Table.Td>
            </Table.Tr>
          )}
        </Table.Tbody>
      </Table>
      {result ? (
        <>
          <Alert color={result.status === "declined" ? "gray" : "green"} variant="light" role="status">
            {t(`link.renewal.done.${result.status}`, {
              defaultValue: t("link.renewal.done.other"),
            })}
          </Alert>
          <DepositNote deposit={result.deposit} />
        </>
      ) : r.status !== "sent" && r.status !== "proposed" ? (
        <Alert color="gray" variant="light">
          {t(`link.renewal.done.${r.status}`, {
            defaultValue: t("link.renewal.done.other"),
          })}
        </Alert>
      ) : (
        <>
          {r.early_payment_total_cents !== undefined && (
            <Radio.Group value={plan} onChange={(v) => setPlan(v as typeof plan)} label={t("link.renewal.plan")}>
              <Stack gap="xs" mt="xs">
                <Radio
                  value="standard"
                  label={t("link.renewal.standard", {
                    amount: money(r.new_total_cents),
                  })}
                />
                <Radio
                  value="early_payment"
                  label={t("link.renewal.earlyPlan", {
                    amount: money(r.early_payment_total_cents),
                  })}
                />
              </Stack>
            </Radio.Group>
          )}
          <TextInput label={t("link.renewal.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} />
          {err && <Refused err={err} marina={marina} />}
          <Group justify="flex-end">
            <Button variant="default" onClick={() => a.declineRenewal.mutate(reason.trim())} loading={a.declineRenewal.isPending}>
              {t("link.renewal.decline")}
            </Button>
            <Button onClick={() => a.acceptRenewal.mutate(r.early_payment_total_cents !== undefined ? plan : undefined)} loading={a.acceptRenewal.isPending}>
              {t("link.renewal.accept")}
            </Button>
          </Group>
        </>
      )}
    </Section>
  );
}

function SignatureView({ link, slug, token, api, marina }: { link: PublicLink; slug: string; token: string; api: Api; marina: string }) {
  const { t } = useTranslation();
  const s = link.signature!;
  const a = useLinkActions(api, slug, token);
  const [code, setCode] = useState("");
  const [reason, setReason] = useState("");
  const [confirmed, setConfirmed] = useState(false);
  const last = a.verifyOtp.data ?? a.declineSignature.data ?? a.requestOtp.data;
  const status = last?.signer_status ?? s.signer_status;
  const err = a.verifyOtp.error ?? a.declineSignature.error ?? a.requestOtp.error;
  const finished = status === "signed" || status === "declined";
  const codeSent = a.requestOtp.isSuccess;
  return (
    <Section title={t("link.signature.title", { title: s.document_title })}>
      <Anchor href={documentHref(slug, token)} target="_blank" underline="always">
        {t("link.signature.read")}
      </Anchor>
      {s.identity.name && <Text size="sm">{t("link.signature.signer", { name: s.identity.name })}</Text>}
      {finished ? (
        <Alert color={status === "signed" ? "green" : "gray"} variant="light" role="status">
          {t(`link.signature.${status}`)}
        </Alert>
      ) : (
        <>
          {!codeSent ? (
            <>
              <Checkbox label={t("link.signature.confirm")} checked={confirmed} onChange={(e) => setConfirmed(e.currentTarget.checked)} />
              <Group justify="flex-end">
                <Button onClick={() => a.requestOtp.mutate()} loading={a.requestOtp.isPending} disabled={!confirmed}>
                  {t("link.signature.requestCode", {
                    channel: t(`link.channel.${s.otp_channel}`, {
                      defaultValue: s.otp_channel,
                    }),
                  })}
                </Button>
              </Group>
            </>
          ) : (
            <>
              <Text size="sm" id="otp-label">
                {t("link.signature.enterCode")}
              </Text>
              <PinInput length={6} type="number" oneTimeCode value={code} onChange={setCode} aria-labelledby="otp-label" />
              {last?.attempts_left !== undefined && <Text size="sm">{t("link.signature.attempts", { count: last.attempts_left })}</Text>}
              <Group justify="flex-end">
                <Button variant="default" onClick={() => a.requestOtp.mutate()} loading={a.requestOtp.isPending}>
                  {t("link.signature.again")}
                </Button>
                <Button onClick={() => a.verifyOtp.mutate(code)} loading={a.verifyOtp.isPending} disabled={code.length < 6}>
                  {t("link.signature.sign")}
                </Button>
              </Group>
            </>
          )}
          {err && <Refused err={err} marina={marina} />}
          <TextInput label={t("link.renewal.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} />
          <Group justify="flex-end">
            <Button variant="default" color="red" onClick={() => a.declineSignature.mutate(reason.trim())} loading={a.declineSignature.isPending}>
              {t("link.signature.decline")}
            </Button>
          </Group>
        </>
      )}
    </Section>
  );
}

function YardQuoteView({ link, slug, token, api, marina }: { link: PublicLink; slug: string; token: string; api: Api; marina: string }) {
  const { t } = useTranslation();
  const money = useMoney();
  const date = useDate();
  const y = link.yard_quote!;
  const a = useLinkActions(api, slug, token);
  const [agree, setAgree] = useState(false);
  return (
    <Section title={t("link.yard.title", { number: y.number })}>
      <Text size="sm">
        {t("link.yard.intro", {
          vessel: y.vessel_name,
          until: date(y.valid_until),
        })}
      </Text>
      <Table>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("book.quote.item")}</Table.Th>
            <Table.Th style={{ textAlign: "right" }}>{t("book.quote.amount")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {y.lines.map((l, i) => (
            <Table.Tr key={i}>
              <Table.Td>{l.description}</Table.Td>
              <Table.Td style={{ textAlign: "right" }}>{money(l.net_cents)}</Table.Td>
            </Table.Tr>
          ))}
          <Table.Tr>
            <Table.Td>{t("link.yard.net")}</Table.Td>
            <Table.Td style={{ textAlign: "right" }}>{money(y.net_cents)}</Table.Td>
          </Table.Tr>
          <Table.Tr>
            <Table.Td>{t("link.yard.vat")}</Table.Td>
            <Table.Td style={{ textAlign: "right" }}>{money(y.vat_cents)}</Table.Td>
          </Table.Tr>
          <Table.Tr>
            <Table.Th scope="row">{t("book.quote.total")}</Table.Th>
            <Table.Td style={{ textAlign: "right", fontWeight: 700 }}>{money(y.gross_cents)}</Table.Td>
          </Table.Tr>
        </Table.Tbody>
      </Table>
      {y.deposit_amount_cents > 0 && <Text size="sm">{t("link.yard.deposit", { amount: money(y.deposit_amount_cents) })}</Text>}
      {(y.planned_start_on || y.planned_delivery_on) && (
        <Text size="sm">{t("link.yard.planned", { from: date(y.planned_start_on) || "—", to: date(y.planned_delivery_on) || "—" })}</Text>
      )}
      {y.conditions && (
        <Text size="sm" c="gray.7" style={{ whiteSpace: "pre-wrap" }}>
          {y.conditions}
        </Text>
      )}
      {a.acceptYardQuote.data ? (
        <Alert color="green" variant="light" role="status">
          {t("link.yard.accepted", {
            number: a.acceptYardQuote.data.quote_number,
          })}
        </Alert>
      ) : y.can_accept ? (
        <>
          <Checkbox label={t("link.yard.agree")} checked={agree} onChange={(e) => setAgree(e.currentTarget.checked)} />
          {a.acceptYardQuote.error && <Refused err={a.acceptYardQuote.error} marina={marina} />}
          <Group justify="flex-end">
            <Button onClick={() => a.acceptYardQuote.mutate()} loading={a.acceptYardQuote.isPending} disabled={!agree}>
              {t("link.yard.accept")}
            </Button>
          </Group>
        </>
      ) : (
        <Alert color="gray" variant="light">
          {t("link.yard.closed")}
        </Alert>
      )}
    </Section>
  );
}

const DOC_TYPES: LinkDocumentType[] = ["identity_card", "passport", "boating_licence", "navigation_licence", "registration_certificate", "insurance_policy"];

function DocumentsView({ slug, token, api, marina }: { slug: string; token: string; api: Api; marina: string }) {
  const { t } = useTranslation();
  const a = useLinkActions(api, slug, token);
  const [type, setType] = useState<LinkDocumentType>("identity_card");
  const [file, setFile] = useState<File | null>(null);
  const [sent, setSent] = useState<string[]>([]);
  return (
    <Section title={t("link.docs.title")}>
      <Text size="sm">{t("link.docs.intro")}</Text>
      <NativeSelect
        label={t("link.docs.type")}
        value={type}
        onChange={(e) => setType(e.currentTarget.value as LinkDocumentType)}
        data={DOC_TYPES.map((d) => ({
          value: d,
          label: t(`link.docType.${d}`),
        }))}
      />
      <FileInput label={t("link.docs.file")} accept="application/pdf,image/jpeg,image/png" value={file} onChange={setFile} placeholder={t("book.docs.pick")} />
      {sent.map((s, i) => (
        <Text size="sm" key={i}>
          ✓ {s}
        </Text>
      ))}
      {a.upload.error && <Refused err={a.upload.error} marina={marina} />}
      <Group justify="flex-end">
        <Button
          disabled={!file}
          loading={a.upload.isPending}
          onClick={() =>
            file &&
            a.upload.mutate(
              { type, file },
              {
                onSuccess: () => {
                  setSent([...sent, `${t(`link.docType.${type}`)} · ${file.name}`]);
                  setFile(null);
                },
              },
            )
          }
        >
          {t("book.docs.upload")}
        </Button>
      </Group>
    </Section>
  );
}

function UnsubscribeView({ link, slug, token, api, marina }: { link: PublicLink; slug: string; token: string; api: Api; marina: string }) {
  const { t } = useTranslation();
  const a = useLinkActions(api, slug, token);
  const off = a.unsubscribe.isSuccess || link.unsubscribe?.subscribed === false;
  return (
    <Section title={t("link.unsubscribe.title")}>
      {off ? (
        <Alert color="green" variant="light" role="status">
          {t("link.unsubscribe.done", { marina })}
        </Alert>
      ) : (
        <>
          <Text size="sm">{t("link.unsubscribe.intro", { marina })}</Text>
          {a.unsubscribe.error && <Refused err={a.unsubscribe.error} marina={marina} />}
          <Group justify="flex-end">
            <Button onClick={() => a.unsubscribe.mutate()} loading={a.unsubscribe.isPending}>
              {t("link.unsubscribe.confirm")}
            </Button>
          </Group>
        </>
      )}
    </Section>
  );
}

export function LinkPage(props: { api: Api; slug: string; purpose: string; token: string; marina: string | undefined }) {
  const link = useLink(props.api, props.slug, props.token);
  const l = link.data;
  const marina = l?.marina.name ?? props.marina ?? "";
  if (link.isPending) return <Skeleton h={200} />;
  if (link.error || !l) return <Refused err={link.error} marina={marina} />;
  const common = {
    link: l,
    slug: props.slug,
    token: props.token,
    api: props.api,
    marina,
  };
  if (l.signature) return <SignatureView {...common} />;
  if (l.renewal) return <RenewalView {...common} />;
  if (l.yard_quote) return <YardQuoteView {...common} />;
  if (l.quote) return <QuoteView {...common} />;
  if (l.unsubscribe || l.purpose === "unsubscribe") return <UnsubscribeView {...common} />;
  return <DocumentsView slug={props.slug} token={props.token} api={props.api} marina={marina} />;
}
