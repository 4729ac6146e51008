// Booking a berth: search, offers, quote, hold, details, documents, payment. The search and
// the chosen category live in the address; the hold lives in the tab.
import { Alert, Skeleton, Stack, Text } from "@mantine/core";
import { lazy, Suspense, useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { problemOf } from "@vorlo/shared/ui/problems";
import {
  loadHeld,
  saveHeld,
  useAbandonBooking,
  useAvailability,
  useBooking,
  useCreateBooking,
  useQuote,
  useStartPayment,
  useSubmitDetails,
  useUploadDocument,
  type BookingConfig,
  type HeldBooking,
  type Search,
} from "./api";
import { CategoriesStep, QuoteStep } from "./OffersStep";
import { refusalOf, type Refusal } from "./refusal";
import { draftOf, searchOf, SearchStep, type SearchDraft } from "./SearchStep";

// The steps after the hold load once a berth is held.
const DetailsStep = lazy(() => import("./DetailsStep").then((m) => ({ default: m.DetailsStep })));
const DocumentsStep = lazy(() => import("./DetailsStep").then((m) => ({ default: m.DocumentsStep })));
const HoldBanner = lazy(() => import("./DetailsStep").then((m) => ({ default: m.HoldBanner })));
const PayStep = lazy(() => import("./DetailsStep").then((m) => ({ default: m.PayStep })));

function useAddress(): [URLSearchParams, (next: Record<string, string | undefined>) => void] {
  const [params, setParams] = useState(() => new URLSearchParams(location.search));
  const update = useCallback((next: Record<string, string | undefined>) => {
    const p = new URLSearchParams(location.search);
    for (const [k, v] of Object.entries(next)) {
      if (v === undefined || v === "") p.delete(k);
      else p.set(k, v);
    }
    const q = p.toString();
    history.replaceState(history.state, "", `${location.pathname}${q ? `?${q}` : ""}`);
    setParams(p);
  }, []);
  return [params, update];
}

/** The provider's checkout opens in the top window: inside the marina's site it leaves the frame. */
function openProvider(url: string, embedded: boolean) {
  if (embedded && window.top && window.top !== window) {
    try {
      window.top.location.href = url;
      return;
    } catch {
      // A site that forbids it keeps the checkout in the frame.
    }
  }
  location.assign(url);
}

export function BookPage(props: {
  api: Api;
  slug: string;
  config: BookingConfig;
  onStep?: (step: string) => void;
  embedParent?: string;
  navigate: (path: string) => void;
}) {
  const { api, slug, config } = props;
  const { t, i18n } = useTranslation();
  const lang = i18n.language === "en" ? "en" : "it";
  const [params, setParams] = useAddress();
  const initial = useMemo(() => draftOf(params), [params]);
  const search: Search | undefined = useMemo(() => (params.get("loa") ? searchOf(initial).search : undefined), [params, initial]);
  const category = params.get("cat") ?? undefined;
  const [held, setHeldState] = useState<HeldBooking | undefined>(() => loadHeld(slug));
  const [refusal, setRefusal] = useState<Refusal>();
  const setHeld = (h: HeldBooking | undefined) => {
    saveHeld(slug, h);
    setHeldState(h);
  };

  const availability = useAvailability(api, slug, held ? undefined : search);
  const quote = useQuote(api, slug, held ? undefined : search, category);
  const booking = useBooking(api, slug, held);
  const create = useCreateBooking(api, slug);
  const abandon = useAbandonBooking(api, slug);
  const details = useSubmitDetails(api, slug);
  const upload = useUploadDocument(api, slug);
  const pay = useStartPayment(api, slug);
  const holdKey = useActionKey();
  const payKey = useActionKey();

  const refuse = (err: unknown, at: Refusal["step"]) => {
    const r = refusalOf(t, problemOf(err), at);
    setRefusal(r);
    if (r.step === "search" || r.step === "quote") {
      if (held) setHeld(undefined);
    }
    return r;
  };
  const refusalAt = (step: Refusal["step"]) => (refusal?.step === step ? refusal.text : undefined);

  const onSearch = (d: SearchDraft) => {
    setRefusal(undefined);
    setParams({ arrival: d.arrival, departure: d.departure, loa: d.loa, beam: d.beam, draft: d.draft, cat: undefined });
    props.onStep?.("offers");
  };
  const onHold = async () => {
    if (!search || !category) return;
    setRefusal(undefined);
    try {
      const created = await holdKey.run((key) =>
        create.mutateAsync({ search, category, locale: lang, idempotencyKey: key, embedParent: props.embedParent }),
      );
      setHeld({
        booking_id: created.booking_id,
        booking_token: created.booking_token,
        hold_expires_at: created.hold_expires_at,
        reference: created.reference,
      });
      props.onStep?.("details");
    } catch (err) {
      refuse(err, "quote");
    }
  };
  const restart = async () => {
    if (held) {
      try {
        await abandon.mutateAsync(held);
      } catch {
        // An expired or finished hold has nothing to give back.
      }
    }
    setHeld(undefined);
    setRefusal(undefined);
  };
  const onExpired = useCallback(() => {
    setRefusal({ step: "quote", text: t("book.refused.holdExpired"), fields: {} });
    saveHeld(slug, undefined);
    setHeldState(undefined);
  }, [slug, t]);

  const searchRefusal =
    refusal?.step === "search"
      ? refusal
      : availability.error
        ? refusalOf(t, problemOf(availability.error), "search")
        : undefined;
  const quoteRefusal = refusalAt("quote") ?? (quote.error ? refusalOf(t, problemOf(quote.error), "quote").text : undefined);

  const b = booking.data;
  const currency = b?.quote.currency ?? config.currency;
  return (
    <Stack gap="md">
      {!held && (
        <>
          <SearchStep
            key={params.toString()}
            initial={initial}
            onSearch={onSearch}
            refusal={searchRefusal?.text}
            serverFields={searchRefusal?.fields}
            busy={availability.isFetching}
          />
          {search && (
            <CategoriesStep
              availability={availability.data}
              loading={availability.isPending}
              currency={config.currency}
              selected={category}
              onSelect={(code) => {
                setRefusal(undefined);
                setParams({ cat: code });
                props.onStep?.("quote");
              }}
            />
          )}
          {search && category && (
            <QuoteStep quote={quote.data} loading={quote.isPending} refusal={quoteRefusal} onHold={() => void onHold()} holding={create.isPending} />
          )}
        </>
      )}
      {held && (
        <Suspense fallback={<Skeleton h={240} />}>
          <HoldBanner expiresAt={held.hold_expires_at} reference={held.reference} onExpired={onExpired} onRestart={() => void restart()} />
          {booking.error && <Alert color="red" variant="light">{refusalOf(t, problemOf(booking.error), "details").text}</Alert>}
          {b && <QuoteStep quote={b.quote} loading={false} held />}
          {b && (
            <Text size="sm" c="gray.7">
              {t("book.hold.summary", { arrival: formatCivilDate(b.arrival, lang), departure: formatCivilDate(b.departure, lang) })}
            </Text>
          )}
          <DetailsStep
            config={config}
            booking={b}
            submitting={details.isPending}
            locked={pay.isPending}
            refusal={refusalAt("details")}
            onSubmit={async (body) => {
              setRefusal(undefined);
              try {
                await details.mutateAsync({ held, body });
                await booking.refetch();
                props.onStep?.("pay");
                return undefined;
              } catch (err) {
                return refuse(err, "details").fields;
              }
            }}
          />
          {b && b.details_complete && (
            <DocumentsStep
              booking={b}
              documentsLater={config.required_fields.documents_later}
              onUpload={async (type, file) => {
                try {
                  await upload.mutateAsync({ held, type, file });
                  await booking.refetch();
                  return undefined;
                } catch (err) {
                  return refusalOf(t, problemOf(err), "details").text;
                }
              }}
            />
          )}
          {b && (
            <PayStep
              dueNow={formatMoney(b.amount_due_now_cents, currency, lang)}
              ready={b.details_complete}
              paying={pay.isPending}
              refusal={refusalAt("pay")}
              onPay={() => {
                setRefusal(undefined);
                void payKey
                  .run((key) => pay.mutateAsync({ held, idempotencyKey: key, returnTo: props.embedParent ? document.referrer || undefined : undefined }))
                  .then((r) => {
                    const lang = new URLSearchParams(location.search).get("lang");
                    const back = `/b/${slug}/r/${held.booking_id}${lang ? `?lang=${lang}` : ""}#st=${encodeURIComponent(r.status_token)}`;
                    if (r.redirect_url) openProvider(r.redirect_url, props.embedParent !== undefined);
                    else props.navigate(back);
                  })
                  .catch((err: unknown) => refuse(err, "pay"));
              }}
            />
          )}
        </Suspense>
      )}
    </Stack>
  );
}
