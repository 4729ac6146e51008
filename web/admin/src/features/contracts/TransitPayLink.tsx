// The pay link of a held transit: the desk asks for it, copies it into a message or has it mailed,
// and the transit waits in pending payment until the customer pays online or the link expires.
import { Button, Checkbox, CopyButton, Group, Modal, NumberInput, Stack, Text, TextInput } from "@mantine/core";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useTransitPayLink, type TransitRef } from "./api";
import { ActionDialog } from "./ContractDialogs";
import { Figure, useFormat } from "./common";

export function PayLinkDialog(props: { api: Api; marinaId: string; transit: TransitRef; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const key = useActionKey();
  const link = useTransitPayLink(props.api, props.marinaId, key);
  const [hours, setHours] = useState<number | string>(24);
  const [send, setSend] = useState(false);
  const [made, setMade] = useState<Schemas["TransitPaymentLink"] | undefined>();
  const tr = props.transit;
  const h = typeof hours === "number" ? hours : Number(hours);
  const badHours = !Number.isInteger(h) || h < 1 || h > 72;
  const noCustomer = tr.customer === undefined;

  if (made) {
    const mailed = made.request.sent_count > 0;
    return (
      <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.payLink.madeTitle", { code: tr.code })} centered size="lg">
        <Stack gap="sm" data-testid="pay-link">
          <Group grow>
            <Figure label={t("contracts.common.amount")} value={fmt.money(made.request.amount_cents)} />
            <Figure label={t("contracts.payLink.expires")} value={fmt.instant(made.request.expires_at)} />
          </Group>
          <TextInput label={t("contracts.payLink.url")} value={made.url} readOnly onFocus={(e) => e.currentTarget.select()} />
          <Text size="sm">{mailed ? t("contracts.payLink.mailed", { name: made.request.customer.display_name ?? "" }) : t("contracts.payLink.notMailed")}</Text>
          <Group justify="flex-end">
            <Button component="a" href={made.url} target="_blank" rel="noopener noreferrer" variant="default">
              {t("contracts.payLink.open")}
            </Button>
            <CopyButton value={made.url}>
              {({ copied, copy }) => (
                <Button variant="default" color={copied ? "teal" : undefined} onClick={copy}>
                  {copied ? t("contracts.payLink.copied") : t("contracts.payLink.copy")}
                </Button>
              )}
            </CopyButton>
            <Button onClick={props.onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      </Modal>
    );
  }

  return (
    <ActionDialog
      title={t("contracts.payLink.title", { code: tr.code })}
      onClose={props.onClose}
      confirm={send ? t("contracts.payLink.createAndSend") : t("contracts.payLink.create")}
      disabled={badHours || noCustomer}
      busy={link.isPending}
      error={link.error}
      onConfirm={() => link.mutate({ transit: tr, body: { expires_in_hours: h, send } }, { onSuccess: setMade })}
    >
      <Text size="sm">{t("contracts.payLink.body", { total: fmt.money(tr.total_cents) })}</Text>
      {noCustomer && (
        <Text size="sm" c="red.8">
          {t("contracts.payLink.noCustomer")}
        </Text>
      )}
      <NumberInput
        label={t("contracts.payLink.hours")}
        description={t("contracts.payLink.hoursHint")}
        min={1}
        max={72}
        allowDecimal={false}
        value={hours}
        onChange={setHours}
        error={badHours ? t("contracts.payLink.hoursRange") : undefined}
      />
      <Checkbox label={t("contracts.payLink.send", { name: tr.customer?.display_name ?? "" })} checked={send} onChange={(e) => setSend(e.currentTarget.checked)} />
    </ActionDialog>
  );
}
