// Where the guest comes back to after the payment (or the request): the booking's real status,
// asked again until it settles, then the confirmation with its reference.
import { Alert, Anchor, Button, Group, Loader, Paper, Stack, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { problemOf } from "@vorlo/shared/ui/problems";
import { loadHeld, saveHeld, settled, useBookingStatus, type BookingConfig } from "./api";
import { refusalOf } from "./refusal";
import { localText } from "./text";

export function ReturnPage(props: {
  api: Api;
  slug: string;
  bookingId: string;
  statusToken?: string;
  cancelled: boolean;
  /** The page of the marina's own site the guest booked from, when the booking was embedded. */
  returnTo?: string;
  config: BookingConfig | undefined;
  onBooked?: (reference: string, status: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const held = loadHeld(props.slug);
  const bookingToken = held?.booking_id === props.bookingId ? held.booking_token : undefined;
  const status = useBookingStatus(props.api, props.slug, props.bookingId, { booking: bookingToken, status: props.statusToken });
  const s = status.data;
  // A checkout the guest left keeps the berth held for a while: nothing to wait for then.
  const done = settled(s) || (props.cancelled && s !== undefined && !s.verifying);
  const again = props.cancelled && s !== undefined && (s.status === "held" || s.status === "pending_payment") && bookingToken !== undefined;
  if (done && !again && held?.booking_id === props.bookingId && s && s.status !== "held" && s.status !== "pending_payment") saveHeld(props.slug, undefined);
  if (done && s && (s.status === "confirmed" || s.status === "awaiting_approval")) props.onBooked?.(s.reference, s.status);
  const info = props.config?.arrival_info;
  // Back into the booking in the guest's language, inside the marina's site when it was there.
  const back = new URLSearchParams(location.search);
  back.set("lang", i18n.language === "en" ? "en" : "it");
  const bookingHref = `/b/${props.slug}?${back.toString()}`;
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="return-title">
      <Stack gap="sm">
        {status.error ? (
          <>
            <Title order={2} size="h3" id="return-title">
              {t("book.return.unknownTitle")}
            </Title>
            <Alert color="red" variant="light" role="alert">
              {refusalOf(t, problemOf(status.error), "pay").text}
            </Alert>
          </>
        ) : !done ? (
          <>
            <Title order={2} size="h3" id="return-title">
              {t("book.return.waitingTitle")}
            </Title>
            <Stack align="center" gap="xs" role="status">
              <Loader size="sm" aria-hidden />
              <Text size="sm">{t("book.return.waiting")}</Text>
            </Stack>
          </>
        ) : (
          <>
            <Title order={2} size="h3" id="return-title">
              {again ? t("book.return.notPaid") : t(`book.return.status.${s!.status}`)}
            </Title>
            <Text>
              {t("book.return.reference")} <strong data-testid="booking-reference">{s!.reference}</strong>
            </Text>
            {!again && <Text size="sm">{t(`book.return.explain.${s!.status}`)}</Text>}
            {props.cancelled && (s!.status === "held" || s!.status === "pending_payment") && (
              <Alert color="orange" variant="light" role="status">
                {t("book.return.cancelled")}
              </Alert>
            )}
            {again && (
              <Group justify="flex-end">
                <Button component="a" href={bookingHref}>
                  {t("book.return.payAgain")}
                </Button>
              </Group>
            )}
            {(s!.status === "confirmed" || s!.status === "awaiting_approval") && info && (
              <Stack gap={4}>
                {info.text && <Text size="sm">{localText(info.text, i18n.language)}</Text>}
                {info.vhf_channel && <Text size="sm">{t("book.return.vhf", { ch: info.vhf_channel })}</Text>}
                {info.phone && (
                  <Text size="sm">
                    {t("book.return.phone")} <Anchor underline="always" href={`tel:${info.phone.replace(/\s/g, "")}`}>{info.phone}</Anchor>
                  </Text>
                )}
              </Stack>
            )}
          </>
        )}
        {!again && (
          <Anchor href={bookingHref} size="sm" underline="always">
            {t("book.return.again")}
          </Anchor>
        )}
        {props.returnTo && (
          <Anchor href={props.returnTo} size="sm" underline="always">
            {t("book.return.site")}
          </Anchor>
        )}
      </Stack>
    </Paper>
  );
}
