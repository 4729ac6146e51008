// Quick cash on the dock: the booking's open amount taken in cash, by card at the terminal, or
// as a payment link the renter opens from a QR code.
import { Anchor, Button, Group, Image, Select, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuickCash, type RentalBooking } from "./api";
import { useFormat } from "./common";

type Method = "cash" | "card_pos" | "link";
type Target = "main" | "return" | "open";

/** The QR code the server drew, shown as an image (never inserted as markup). */
export function QrImage({ svg, alt }: { svg: string; alt: string }) {
  return <Image src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`} alt={alt} w={200} h={200} fit="contain" />;
}

export function QuickCash(props: { api: Api; marinaId: string; booking: RentalBooking; target?: Target }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const pay = useQuickCash(props.api, props.marinaId, props.booking.id, action);
  const [method, setMethod] = useState<Method>("card_pos");
  const [target, setTarget] = useState<Target>(props.target ?? "open");
  const unpaid = props.booking.charges
    .filter((c) => c.kind !== "replaced" && c.status !== "cancelled")
    .reduce((s, c) => s + Math.max(0, c.total_cents - c.paid_amount_cents), 0);
  const result = pay.data;
  return (
    <Stack gap="xs" mt="sm" component="section" aria-label={t("rental.cash.title")}>
      <Text size="sm" fw={600}>
        {t("rental.cash.title")} · {t("rental.cash.open", { amount: fmt.money(unpaid) })}
      </Text>
      <Group gap="xs" align="flex-end" wrap="wrap">
        <Select
          label={t("rental.cash.method")}
          data={(["cash", "card_pos", "link"] as const).map((m) => ({ value: m, label: t(`rental.cash.methods.${m}`) }))}
          value={method}
          onChange={(v) => v && setMethod(v as Method)}
          allowDeselect={false}
          w={170}
        />
        <Select
          label={t("rental.cash.target")}
          data={(["open", "main", "return"] as const).map((m) => ({ value: m, label: t(`rental.cash.targets.${m}`) }))}
          value={target}
          onChange={(v) => v && setTarget(v as Target)}
          allowDeselect={false}
          w={190}
        />
        <Button
          variant="default"
          loading={pay.isPending}
          onClick={() =>
            pay.mutate(
              { method, target },
              {
                onSuccess: (r) => {
                  if (r.link_url === undefined) notifications.show({ color: "green", message: t("rental.cash.done") });
                },
                onError: (err) => handleProblem(t, err),
              },
            )
          }
        >
          {t(method === "link" ? "rental.cash.makeLink" : "rental.cash.take")}
        </Button>
      </Group>
      {result?.link_url !== undefined && (
        <Stack gap={4}>
          {result.link_qr_svg !== undefined && <QrImage svg={result.link_qr_svg} alt={t("rental.cash.qr")} />}
          <Anchor href={result.link_url} target="_blank" size="sm">
            {t("rental.cash.linkOpen")}
          </Anchor>
        </Stack>
      )}
      {result?.receipt_url !== undefined && (
        <Anchor href={result.receipt_url} target="_blank" size="sm">
          {t("rental.cash.receipt")}
        </Anchor>
      )}
    </Stack>
  );
}
