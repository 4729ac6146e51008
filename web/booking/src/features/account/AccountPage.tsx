// The customer portal: the mail's link (#t=…) opens a session, or the customer asks for a link
// by e-mail; the session shows the customer's bookings with what is paid and due, the
// documents, the arrival notes and the boats, and pays the balance through the checkout.
import { Alert, Anchor, Button, FileInput, Group, Paper, Skeleton, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { problemOf } from "@vorlo/shared/ui/problems";
import {
  keepSession,
  storedSession,
  useAccountBooking,
  useAccountBookings,
  useAccountVessels,
  useUploadAccountDocument,
  type AccountDocumentType,
  useCancelBooking,
  useCancellationPreview,
  useCloseSession,
  useDocumentUrl,
  useOpenSession,
  useChangeDates,
  usePayBalance,
  usePreviewDateChange,
  useRequestLink,
  type AccountBookingSummary,
} from "./api";

function useFormat() {
  const { i18n } = useTranslation();
  return {
    money: (cents: number) => formatMoney(cents, "EUR", i18n.language),
    date: (d: string) => formatCivilDate(d, i18n.language),
    metres: (cm: number) => (cm / 100).toLocaleString(i18n.language, { maximumFractionDigits: 2 }),
  };
}

function Problem({ err }: { err: unknown }) {
  const { t } = useTranslation();
  const p = problemOf(err);
  return (
    <Alert color="red" variant="light" role="alert">
      {t(`problems.${p.type}`, { defaultValue: p.title })}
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

function LoginForm({ api, slug, marina, expired }: { api: Api; slug: string; marina: string; expired: boolean }) {
  const { t, i18n } = useTranslation();
  const ask = useRequestLink(api, slug);
  const [email, setEmail] = useState("");
  const [bad, setBad] = useState(false);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const v = email.trim();
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v)) return setBad(true);
    setBad(false);
    ask.mutate({ email: v, locale: i18n.language === "en" ? "en" : "it" });
  };
  return (
    <Section title={t("account.login.title")}>
      {expired && (
        <Alert color="orange" variant="light" role="alert">
          {t("account.expired")}
        </Alert>
      )}
      {ask.isSuccess ? (
        <Alert color="green" variant="light" role="status">
          {t("account.login.sent", { marina })}
        </Alert>
      ) : (
        <form onSubmit={submit} noValidate>
          <Stack gap="sm">
            <Text size="sm">{t("account.login.intro")}</Text>
            <TextInput
              label={t("account.login.email")}
              type="email"
              autoComplete="email"
              required
              value={email}
              onChange={(e) => setEmail(e.currentTarget.value)}
              error={bad ? t("account.login.invalidEmail") : undefined}
            />
            {ask.error && <Problem err={ask.error} />}
            <Group justify="flex-end">
              <Button type="submit" loading={ask.isPending}>
                {t("account.login.submit")}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Section>
  );
}

function DateChange(props: { api: Api; slug: string; session: string; contractId: string; arrival: string; departure: string; marina: string }) {
  const { t } = useTranslation();
  const f = useFormat();
  const [arrival, setArrival] = useState(props.arrival);
  const [departure, setDeparture] = useState(props.departure);
  const preview = usePreviewDateChange(props.api, props.slug, props.session, props.contractId);
  const change = useChangeDates(props.api, props.slug, props.session, props.contractId);
  const badOrder = arrival !== "" && departure !== "" && departure <= arrival;
  const shown = preview.data && preview.variables?.arrival === arrival && preview.variables.departure === departure ? preview.data : undefined;
  if (change.data) {
    return (
      <Alert color="green" variant="light" role="status">
        {t("account.change.done", { from: f.date(change.data.arrival), to: f.date(change.data.departure) })}
      </Alert>
    );
  }
  return (
    <Stack gap="xs" component="fieldset" style={{ border: 0, padding: 0, margin: 0 }}>
      <Text component="legend" size="sm" fw={600}>
        {t("account.change.title")}
      </Text>
      <Group grow align="flex-start">
        <TextInput type="date" label={t("account.change.arrival")} value={arrival} onChange={(e) => setArrival(e.currentTarget.value)} />
        <TextInput
          type="date"
          label={t("account.change.departure")}
          value={departure}
          onChange={(e) => setDeparture(e.currentTarget.value)}
          error={badOrder ? t("account.change.order") : undefined}
        />
      </Group>
      {shown &&
        (shown.available ? (
          <Stack gap={2} data-testid="change-preview">
            <Text size="sm" fw={600}>
              {t("account.change.newTotal", { amount: f.money(shown.new_total_cents) })}
            </Text>
            <Text size="sm">
              {shown.supplement_cents > 0
                ? t("account.change.supplement", { amount: f.money(shown.supplement_cents) })
                : shown.refund_cents > 0
                  ? t("account.change.refund", { amount: f.money(shown.refund_cents) })
                  : t("account.change.same")}
            </Text>
          </Stack>
        ) : (
          <Alert color="orange" variant="light" role="alert">
            {t("account.change.unavailable", { marina: props.marina })}
          </Alert>
        ))}
      {preview.error && <Problem err={preview.error} />}
      {change.error && <Problem err={change.error} />}
      <Group justify="flex-end">
        <Button variant="default" disabled={badOrder || !arrival || !departure} loading={preview.isPending} onClick={() => preview.mutate({ arrival, departure })}>
          {t("account.change.preview")}
        </Button>
        {shown?.available && (
          <Button loading={change.isPending} onClick={() => change.mutate({ arrival, departure, expected: shown.new_total_cents })}>
            {t("account.change.confirm")}
          </Button>
        )}
      </Group>
    </Stack>
  );
}

/**
 * Cancelling online: the server's preview (what was paid, the tier that applies, what comes
 * back and how) before the customer confirms; the refund seen is sent along, so a refund that
 * changed meanwhile is shown again instead of being taken silently.
 */
function Cancellation(props: { api: Api; slug: string; session: string; contractId: string; marina: string; possible: boolean }) {
  const { t } = useTranslation();
  const f = useFormat();
  const [asking, setAsking] = useState(false);
  const preview = useCancellationPreview(props.api, props.slug, props.session, props.contractId, props.possible);
  const cancel = useCancelBooking(props.api, props.slug, props.session, props.contractId);
  if (cancel.data) {
    return (
      <Alert color="green" variant="light" role="status">
        {cancel.data.refund_cents > 0
          ? t(`account.cancel.doneRefund.${cancel.data.refund_as === "credit" ? "credit" : "refund"}`, { amount: f.money(cancel.data.refund_cents) })
          : t("account.cancel.done")}
      </Alert>
    );
  }
  if (!props.possible) return <Text size="sm">{t("account.noCancellation", { marina: props.marina })}</Text>;
  const p = preview.data;
  const changed = problemOf(cancel.error).type === "refund_changed";
  const what = (p: NonNullable<typeof preview.data>) =>
    p.paid_cents === 0
      ? t("account.cancellationFree")
      : t(`account.cancel.refund.${p.refund_as === "credit" ? "credit" : "refund"}`, { amount: f.money(p.refund_cents), paid: f.money(p.paid_cents) });
  return (
    <Stack gap="xs" component="section" aria-labelledby={`cancel-${props.contractId}`}>
      <Text size="sm" fw={600} id={`cancel-${props.contractId}`}>
        {t("account.cancel.title")}
      </Text>
      {preview.isPending && <Skeleton h={40} />}
      {preview.error && <Problem err={preview.error} />}
      {p && !p.allowed && <Text size="sm">{t("account.noCancellation", { marina: props.marina })}</Text>}
      {p && p.allowed && (
        <>
          <Stack gap={2} data-testid="cancel-preview">
            <Text size="sm">{what(p)}</Text>
            {p.tier && p.paid_cents > 0 && (
              <Text size="sm" c="gray.7">
                {t("account.cancel.tier", { days: p.tier.min_days_before, percent: (p.tier.refund_bp / 100).toLocaleString() })}
              </Text>
            )}
          </Stack>
          {changed && (
            <Alert color="orange" variant="light" role="alert">
              {t("account.cancel.changed")}
            </Alert>
          )}
          {cancel.error && !changed && <Problem err={cancel.error} />}
          {asking ? (
            <Paper withBorder p="sm" radius="md" role="group" aria-label={t("account.cancel.confirmTitle")}>
              <Stack gap="xs">
                <Text size="sm" fw={600}>
                  {t("account.cancel.confirmTitle")}
                </Text>
                <Text size="sm">{t("account.cancel.confirmText", { what: what(p) })}</Text>
                <Group justify="flex-end">
                  <Button variant="default" onClick={() => setAsking(false)}>
                    {t("account.cancel.keep")}
                  </Button>
                  <Button
                    color="red"
                    loading={cancel.isPending}
                    onClick={() => cancel.mutate(p.refund_cents, { onError: () => void preview.refetch() })}
                  >
                    {t("account.cancel.confirm")}
                  </Button>
                </Group>
              </Stack>
            </Paper>
          ) : (
            <Group justify="flex-end">
              <Button variant="default" color="red" onClick={() => setAsking(true)}>
                {t("account.cancel.ask")}
              </Button>
            </Group>
          )}
        </>
      )}
    </Stack>
  );
}

/** One document the booking still needs, uploaded from the portal (PDF, JPEG or PNG, up to 10 MB). */
function MissingDocument(props: { api: Api; slug: string; session: string; contractId: string; type: string }) {
  const { t } = useTranslation();
  const [file, setFile] = useState<File | null>(null);
  const upload = useUploadAccountDocument(props.api, props.slug, props.session, props.contractId);
  const name = t(`book.docType.${props.type}`, { defaultValue: props.type });
  const tooBig = file !== null && file.size > 10 * 1024 * 1024;
  return (
    <Group align="flex-end" gap="xs" wrap="wrap" role="group" aria-label={name}>
      <FileInput
        style={{ flex: "1 1 220px" }}
        label={name}
        description={t("account.upload.accepted")}
        accept="application/pdf,image/jpeg,image/png"
        value={file}
        onChange={setFile}
        placeholder={t("book.docs.pick")}
        error={tooBig ? t("account.upload.tooBig") : undefined}
        clearable
        clearButtonProps={{ "aria-label": t("account.upload.clear") }}
      />
      <Button
        variant="default"
        disabled={!file || tooBig}
        loading={upload.isPending}
        onClick={() => file && upload.mutate({ type: props.type as AccountDocumentType, file }, { onSuccess: () => setFile(null) })}
      >
        {t("book.docs.upload")}
      </Button>
      {upload.error && <Problem err={upload.error} />}
    </Group>
  );
}

function BookingDetails({ api, slug, session, contractId, marina }: { api: Api; slug: string; session: string; contractId: string; marina: string }) {
  const { t, i18n } = useTranslation();
  const f = useFormat();
  const booking = useAccountBooking(api, slug, session, contractId);
  const pay = usePayBalance(api, slug, session, contractId);
  const open = useDocumentUrl(api, slug, session);
  const lang = i18n.language === "en" ? "en" : "it";
  useEffect(() => {
    if (pay.data?.checkout_url) location.assign(pay.data.checkout_url);
  }, [pay.data]);
  useEffect(() => {
    if (open.data?.url) window.open(open.data.url, "_blank", "noopener");
  }, [open.data]);
  if (booking.isPending) return <Skeleton h={120} />;
  if (booking.error || !booking.data) return <Problem err={booking.error} />;
  const b = booking.data;
  const arrivalText = b.arrival_info?.text ? (b.arrival_info.text[lang] ?? b.arrival_info.text.it) : undefined;
  return (
    <Stack gap="sm" data-testid="booking-details">
      {b.can_pay_balance && b.residual_cents > 0 && (
        <Group justify="flex-end">
          <Button onClick={() => pay.mutate()} loading={pay.isPending}>
            {t("account.pay", { amount: f.money(b.residual_cents) })}
          </Button>
        </Group>
      )}
      {pay.error && <Problem err={pay.error} />}
      {b.arrival_info && (
        <Stack gap={2}>
          <Text size="sm" fw={600}>
            {t("account.arrival")}
          </Text>
          {arrivalText && <Text size="sm">{arrivalText}</Text>}
          {b.arrival_info.vhf_channel && <Text size="sm">{t("account.vhf", { channel: b.arrival_info.vhf_channel })}</Text>}
          {b.arrival_info.phone && (
            <Anchor size="sm" href={`tel:${b.arrival_info.phone.replace(/\s/g, "")}`} underline="always">
              {b.arrival_info.phone}
            </Anchor>
          )}
        </Stack>
      )}
      <Text size="sm" fw={600}>
        {t("account.documents")}
      </Text>
      {b.documents.length === 0 ? (
        <Text size="sm">{t("account.noDocuments")}</Text>
      ) : (
        b.documents.map((d) => (
          <Group key={d.id} gap="xs">
            <Text size="sm">
              {t(`book.docType.${d.type}`)} · {d.verified ? t("account.verified") : t("account.toVerify")}
            </Text>
            <Anchor component="button" type="button" size="sm" underline="always" onClick={() => open.mutate(d.id)}>
              {t("account.open")}
            </Anchor>
          </Group>
        ))
      )}
      {b.missing_documents.length > 0 && (
        <>
          <Text size="sm">{t("account.missing", { list: b.missing_documents.map((d) => t(`book.docType.${d}`, { defaultValue: d })).join(", ") })}</Text>
          {b.missing_documents.map((d) => (
            <MissingDocument key={d} api={api} slug={slug} session={session} contractId={contractId} type={d} />
          ))}
        </>
      )}
      {open.error && <Problem err={open.error} />}
      {b.receipts.length > 0 && (
        <>
          <Text size="sm" fw={600}>
            {t("account.receipts")}
          </Text>
          {b.receipts.map((r) => (
            <Text size="sm" key={r.payment_id}>
              {t("account.receipt", { date: f.date(r.received_on), method: t(`account.method.${r.method}`, { defaultValue: r.method }), amount: f.money(r.amount_cents) })}
            </Text>
          ))}
        </>
      )}
      {b.can_change_dates && (
        <DateChange api={api} slug={slug} session={session} contractId={contractId} arrival={b.arrival} departure={b.departure} marina={marina} />
      )}
      {b.cancellation && (
        <Cancellation api={api} slug={slug} session={session} contractId={contractId} marina={marina} possible={b.can_cancel && b.cancellation.allowed} />
      )}
    </Stack>
  );
}

function BookingCard(props: { api: Api; slug: string; session: string; b: AccountBookingSummary; marina: string }) {
  const { t, i18n } = useTranslation();
  const f = useFormat();
  const { b } = props;
  const [open, setOpen] = useState(false);
  const lang = i18n.language === "en" ? "en" : "it";
  const category = b.category ? (b.category[lang] ?? b.category.it) : undefined;
  return (
    <Paper withBorder p="sm" radius="md" component="article" aria-label={b.code}>
      <Stack gap="xs">
        <Group justify="space-between" wrap="wrap" gap="xs">
          <Text fw={700}>{b.code}</Text>
          <Text size="sm" fw={600} data-testid="booking-status">
            {t(`book.return.status.${b.status}`, { defaultValue: b.status })}
          </Text>
        </Group>
        <Text size="sm">
          {t("account.dates", { from: f.date(b.arrival), to: f.date(b.departure) })} · {b.vessel_name}
          {b.berth_code ? ` · ${t("account.berth", { code: b.berth_code })}` : category ? ` · ${category}` : ""}
        </Text>
        {b.reference && (
          <Text size="xs" c="gray.7">
            {t("account.reference", { reference: b.reference })}
          </Text>
        )}
        <Table withRowBorders={false} verticalSpacing={2}>
          <Table.Tbody>
            <Table.Tr>
              <Table.Th scope="row">{t("account.total")}</Table.Th>
              <Table.Td ta="right">{f.money(b.total_cents)}</Table.Td>
            </Table.Tr>
            <Table.Tr>
              <Table.Th scope="row">{t("account.paid")}</Table.Th>
              <Table.Td ta="right">{f.money(b.paid_cents)}</Table.Td>
            </Table.Tr>
            <Table.Tr>
              <Table.Th scope="row">{t("account.residual")}</Table.Th>
              <Table.Td ta="right" fw={700} data-testid="residual">
                {f.money(b.residual_cents)}
              </Table.Td>
            </Table.Tr>
          </Table.Tbody>
        </Table>
        <Group justify="flex-end">
          <Button variant="default" size="sm" onClick={() => setOpen(!open)} aria-expanded={open}>
            {open ? t("account.hide") : t("account.details")}
          </Button>
        </Group>
        {open && <BookingDetails api={props.api} slug={props.slug} session={props.session} contractId={b.contract_id} marina={props.marina} />}
      </Stack>
    </Paper>
  );
}

function Signed({ api, slug, session, marina, signOut }: { api: Api; slug: string; session: string; marina: string; signOut: () => void }) {
  const { t } = useTranslation();
  const f = useFormat();
  const bookings = useAccountBookings(api, slug, session);
  const vessels = useAccountVessels(api, slug, session);
  const close = useCloseSession(api, slug, session);
  const expired = problemOf(bookings.error).status === 401 || problemOf(bookings.error).type === "link_invalid";
  useEffect(() => {
    if (expired) signOut();
  }, [expired, signOut]);
  return (
    <Stack gap="md">
      <Group justify="flex-end">
        <Button variant="default" size="sm" loading={close.isPending} onClick={() => close.mutate(undefined, { onSettled: signOut })}>
          {t("account.signOut")}
        </Button>
      </Group>
      <Section title={t("account.bookings")}>
        {bookings.isPending ? (
          <Skeleton h={120} />
        ) : bookings.error ? (
          <Problem err={bookings.error} />
        ) : bookings.data.items.length === 0 ? (
          <Text size="sm">{t("account.noBookings", { marina })}</Text>
        ) : (
          bookings.data.items.map((b) => <BookingCard key={b.contract_id} api={api} slug={slug} session={session} b={b} marina={marina} />)
        )}
      </Section>
      <Section title={t("account.vessels")}>
        {vessels.isPending ? (
          <Skeleton h={40} />
        ) : vessels.error ? (
          <Problem err={vessels.error} />
        ) : vessels.data.items.length === 0 ? (
          <Text size="sm">{t("account.noVessels")}</Text>
        ) : (
          vessels.data.items.map((v) => (
            <Text size="sm" key={v.id}>
              <Text span fw={600}>
                {v.name}
              </Text>{" "}
              · {t("account.size", { loa: f.metres(v.loa_cm), beam: f.metres(v.beam_cm) })}
            </Text>
          ))
        )}
      </Section>
    </Stack>
  );
}

export function AccountPage({ api, slug, marina, linkToken }: { api: Api; slug: string; marina: string; linkToken: string | undefined }) {
  const { t } = useTranslation();
  // The address loses the link's token once read, so the first one is kept.
  const [fromLink, setFromLink] = useState(linkToken);
  const [session, setSession] = useState<string | null>(() => (fromLink ? null : storedSession(slug)));
  useEffect(() => {
    // A link opened over this very page changes only the address's fragment.
    const changed = () => {
      const t = new URLSearchParams(location.hash.slice(1)).get("t");
      if (t) setFromLink(t);
    };
    addEventListener("hashchange", changed);
    return () => removeEventListener("hashchange", changed);
  }, []);
  const opening = useOpenSession(api, slug);
  const [expired, setExpired] = useState(false);
  const { mutate } = opening;
  useEffect(() => {
    if (!fromLink) return;
    // The link's token leaves the address at once: it is used up by opening the session.
    history.replaceState(history.state, "", `${location.pathname}${location.search}`);
    setExpired(false);
    mutate(fromLink, {
      onSuccess: (s) => {
        keepSession(slug, s.session_token);
        setSession(s.session_token);
      },
      onError: () => {
        keepSession(slug, null);
        setSession(null);
        setExpired(true);
      },
    });
  }, [fromLink, slug, mutate]);
  const signOut = () => {
    keepSession(slug, null);
    setSession(null);
  };
  if (opening.isPending || (fromLink && opening.isIdle)) return <Skeleton h={160} aria-label={t("account.opening")} />;
  if (!session) return <LoginForm api={api} slug={slug} marina={marina} expired={expired} />;
  return <Signed api={api} slug={slug} session={session} marina={marina} signOut={signOut} />;
}
