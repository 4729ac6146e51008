// The marina's electronic signature service: which provider, its credentials and the secret of
// its webhook. Secrets are write-only: the server says whether they are set, never what they
// are, and the form sends them only when the user typed new ones.
import { ActionIcon, Button, Code, Group, Modal, PasswordInput, Select, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconTrash } from "@tabler/icons-react";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignatureSettings, useUpdateSignatureSettings, type SignatureSettings } from "./api";

export function SignatureSettingsDialog(props: { api: Api; marinaId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const q = useSignatureSettings(props.api, props.marinaId);
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("documents.settings.title")} size="lg" centered>
      {q.isPending ? (
        <LoadingRows rows={4} />
      ) : q.isError ? (
        <ErrorState error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <SettingsForm {...props} settings={q.data} onReload={() => void q.refetch()} />
      )}
    </Modal>
  );
}

function SettingsForm(props: { api: Api; marinaId: string; settings: SignatureSettings; onClose: () => void; onReload: () => void }) {
  const { t } = useTranslation();
  const s = props.settings;
  const save = useUpdateSignatureSettings(props.api, props.marinaId);
  const [provider, setProvider] = useState<string>(s.provider_code ?? "");
  const [credentials, setCredentials] = useState<{ key: string; value: string }[]>([]);
  const [secret, setSecret] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});

  const submit = () => {
    const body: Schemas["SignatureSettingsInput"] = { provider_code: provider };
    const creds = credentials.filter((c) => c.key.trim() !== "");
    if (creds.length > 0) body.credentials = Object.fromEntries(creds.map((c) => [c.key.trim(), c.value]));
    if (secret !== "") body.webhook_secret = secret;
    save.mutate(
      { version: s.version, body },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("documents.settings.saved") });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["provider_code", "credentials", "webhook_secret"], setFieldErrors: setErrors, onReload: props.onReload }),
      },
    );
  };

  return (
    <Stack
      gap="sm"
      component="form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <Select
        label={t("documents.settings.provider")}
        data={[{ value: "", label: t("documents.settings.providerNone") }, ...s.available_providers.map((p) => ({ value: p, label: p }))]}
        value={provider}
        onChange={(v) => setProvider(v ?? "")}
        allowDeselect={false}
        error={errors.provider_code}
      />
      <Stack gap={4}>
        <Text size="sm" fw={500}>
          {t("documents.settings.credentials")}
        </Text>
        <Text size="xs" c="gray.7">
          {s.has_credentials ? t("documents.settings.credentialsSet") : t("documents.settings.credentialsUnset")}
        </Text>
        {credentials.map((c, i) => (
          <Group key={i} gap="xs" align="flex-end" wrap="nowrap">
            <TextInput
              label={t("documents.settings.credentialsKey")}
              value={c.key}
              onChange={(e) => {
                const key = e.currentTarget.value;
                setCredentials((list) => list.map((x, j) => (j === i ? { ...x, key } : x)));
              }}
              style={{ flex: 1 }}
            />
            <PasswordInput
              label={t("documents.settings.credentialsValue")}
              value={c.value}
              autoComplete="new-password"
              onChange={(e) => {
                const value = e.currentTarget.value;
                setCredentials((list) => list.map((x, j) => (j === i ? { ...x, value } : x)));
              }}
              style={{ flex: 1 }}
            />
            <ActionIcon variant="subtle" color="red" size="lg" aria-label={t("documents.settings.remove")} onClick={() => setCredentials((list) => list.filter((_, j) => j !== i))}>
              <IconTrash size={18} aria-hidden />
            </ActionIcon>
          </Group>
        ))}
        {errors.credentials && (
          <Text size="xs" c="red.8">
            {errors.credentials}
          </Text>
        )}
        <Group>
          <Button size="xs" variant="light" onClick={() => setCredentials((list) => [...list, { key: "", value: "" }])}>
            {t("documents.settings.addCredential")}
          </Button>
        </Group>
      </Stack>
      <PasswordInput
        label={t("documents.settings.webhookSecret")}
        description={s.has_webhook_secret ? t("documents.settings.webhookSecretSet") : t("documents.settings.webhookSecretUnset")}
        value={secret}
        autoComplete="new-password"
        onChange={(e) => setSecret(e.currentTarget.value)}
        error={errors.webhook_secret}
      />
      {s.webhook_url && (
        <Stack gap={2}>
          <Text size="sm" fw={500}>
            {t("documents.settings.webhookUrl")}
          </Text>
          <Code style={{ wordBreak: "break-all" }}>{s.webhook_url}</Code>
        </Stack>
      )}
      <Group justify="flex-end" gap="xs">
        <Button variant="default" onClick={props.onClose}>
          {t("documents.settings.cancel")}
        </Button>
        <Button type="submit" loading={save.isPending}>
          {t("documents.settings.save")}
        </Button>
      </Group>
    </Stack>
  );
}
