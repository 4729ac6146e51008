// A customer's SEPA direct-debit mandates: the payment provider sets a new one up at a link the
// customer opens to sign it (sent by mail, or handed over by the desk); a mandate still pending or
// active can be revoked, after which no debit is drawn on it.
import { Button, Checkbox, CopyButton, Group, Modal, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateSepaMandate, usePaymentProviders, useRevokeSepaMandate, useSepaMandates } from "./api";
import { StateBadge, useFormat } from "./common";

type Mandate = Schemas["SepaMandate"];

export function SepaSection(props: { api: Api; marinaId: string; customerId: string; customerName?: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const mandates = useSepaMandates(props.api, props.marinaId, props.customerId);
  const revoke = useRevokeSepaMandate(props.api, props.marinaId, props.customerId);
  const [creating, setCreating] = useState(false);
  const [revoking, setRevoking] = useState<Mandate | undefined>();
  const columns: Column<Mandate>[] = [
    { id: "iban", header: t("billing.sepa.iban"), cell: (m) => (m.iban_last4 ? `•••• ${m.iban_last4}` : "—") },
    { id: "ref", header: t("billing.sepa.ref"), cell: (m) => m.mandate_ref ?? "—", wide: true },
    { id: "provider", header: t("billing.sepa.provider"), cell: (m) => t(`billing.providers.names.${m.provider_code}`, { defaultValue: m.provider_code }), wide: true },
    { id: "state", header: t("billing.charge.state"), cell: (m) => <StateBadge state={m.status} label={t(`billing.sepa.states.${m.status}`)} /> },
    { id: "created", header: t("billing.sepa.created"), cell: (m) => fmt.instant(m.created_at), wide: true },
    { id: "active", header: t("billing.sepa.activated"), cell: (m) => (m.status === "revoked" ? fmt.instant(m.revoked_at) : fmt.instant(m.activated_at)) },
    {
      id: "actions",
      header: t("billing.sepa.actions"),
      cell: (m) =>
        m.status === "pending" || m.status === "active" ? (
          <Button size="xs" variant="light" color="red" onClick={() => setRevoking(m)} aria-label={t("billing.sepa.revokeOf", { ref: m.mandate_ref ?? m.iban_last4 })}>
            {t("billing.sepa.revoke")}
          </Button>
        ) : null,
    },
  ];
  return (
    <Stack gap={4}>
      <Group justify="space-between" wrap="wrap">
        <Title order={2} size="h4">
          {t("billing.sepa.title")}
        </Title>
        <Button size="sm" variant="default" onClick={() => setCreating(true)}>
          {t("billing.sepa.create")}
        </Button>
      </Group>
      <DataTable
        label={t("billing.sepa.title")}
        columns={columns}
        rows={mandates.data?.items}
        rowKey={(m) => m.id}
        loading={mandates.isPending}
        error={mandates.error ?? undefined}
        onRetry={() => void mandates.refetch()}
        rowTone={(m) => (m.status === "revoked" || m.status === "failed" ? "muted" : undefined)}
        empty={{ title: t("billing.sepa.empty") }}
      />
      {creating && <CreateMandateDialog {...props} onClose={() => setCreating(false)} />}
      {revoking && (
        <ConfirmDialog
          title={t("billing.sepa.revokeTitle")}
          text={t("billing.sepa.revokeText", { name: props.customerName ?? "" })}
          confirm={t("billing.sepa.revoke")}
          danger
          busy={revoke.isPending}
          onClose={() => setRevoking(undefined)}
          onConfirm={() =>
            revoke.mutate(revoking.id, {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("billing.sepa.revoked") });
                setRevoking(undefined);
              },
              onError: (err) => {
                setRevoking(undefined);
                handleProblem(t, err);
              },
            })
          }
        />
      )}
    </Stack>
  );
}

function CreateMandateDialog(props: { api: Api; marinaId: string; customerId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateSepaMandate(props.api, props.marinaId, props.customerId, action);
  const providers = usePaymentProviders(props.api, props.marinaId);
  const able = (providers.data?.items ?? []).filter((p) => p.capabilities.mandate_setup);
  const [provider, setProvider] = useState<string | null>(null);
  const chosen = provider ?? able.find((p) => p.enabled)?.code ?? able[0]?.code ?? null;
  const [send, setSend] = useState(true);
  const [link, setLink] = useState<string | undefined>();
  const [error, setError] = useState<string | undefined>();
  const submit = () =>
    create.mutate(
      { provider_code: chosen ?? undefined, send },
      {
        onSuccess: (r) => {
          notifications.show({ color: "green", message: send ? t("billing.sepa.createdSent") : t("billing.sepa.createdDone") });
          setLink(r.setup_url);
        },
        onError: (err) => handleProblem(t, err, { fields: ["provider_code", "send"], setFieldErrors: (e) => setError(e.provider_code ?? e.send) }),
      },
    );
  return (
    <Modal opened onClose={props.onClose} title={t("billing.sepa.createTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
      {link === undefined ? (
        <Stack
          gap="sm"
          component="form"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <Text size="sm">{t("billing.sepa.createText")}</Text>
          <Select
            label={t("billing.sepa.provider")}
            withAsterisk
            data={able.map((p) => ({
              value: p.code,
              label: p.enabled ? t(`billing.providers.names.${p.code}`, { defaultValue: p.code }) : t("billing.sepa.providerOff", { name: t(`billing.providers.names.${p.code}`, { defaultValue: p.code }) }),
            }))}
            value={chosen}
            onChange={setProvider}
            allowDeselect={false}
            error={error}
            nothingFoundMessage={t("billing.sepa.noProvider")}
          />
          <Checkbox label={t("billing.sepa.send")} checked={send} onChange={(e) => setSend(e.currentTarget.checked)} />
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("billing.sepa.createSubmit")}
            </Button>
          </Group>
        </Stack>
      ) : (
        <Stack gap="sm">
          <Text size="sm">{t("billing.sepa.linkText")}</Text>
          <Group gap="xs" wrap="nowrap" align="end">
            <TextInput label={t("billing.sepa.link")} value={link} readOnly style={{ flex: 1 }} />
            <CopyButton value={link}>
              {({ copied, copy }) => (
                <Button variant="default" onClick={copy}>
                  {copied ? t("billing.common.copied") : t("billing.common.copy")}
                </Button>
              )}
            </CopyButton>
          </Group>
          <Group justify="flex-end">
            <Button onClick={props.onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}
