// The online payment providers: whether each is on, in test or live mode, which methods it offers
// and its keys. A key is typed to replace it and never shown back: the server says only whether one
// is stored (and the publishable key's last four characters). A test asks the provider with the
// stored keys and says what it answered.
import { Alert, Badge, Button, Checkbox, CopyButton, Group, Paper, PasswordInput, SegmentedControl, SimpleGrid, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { usePaymentProviders, useProviderSettings, useTestProvider, useUpdateProviderSettings, type ProviderSettings, type ProviderSettingsInput } from "./api";

const METHODS = ["card", "wallet", "sepa_debit"] as const;
type Method = (typeof METHODS)[number];

export function ProvidersSection(props: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const list = usePaymentProviders(props.api, props.marinaId);
  // Providers that take money online have settings; the office's own methods do not.
  const online = (list.data?.items ?? []).filter((p) => p.capabilities.checkout || p.capabilities.mandate_setup);
  return (
    <Stack gap="sm" component="section" aria-labelledby="providers-title">
      <Title order={2} size="h3" id="providers-title">
        {t("billing.providers.title")}
      </Title>
      <Text size="sm" c="gray.7">
        {t("billing.providers.intro")}
      </Text>
      {list.isPending ? (
        <LoadingRows rows={4} />
      ) : list.isError ? (
        <ErrorState error={list.error} onRetry={() => void list.refetch()} />
      ) : online.length === 0 ? (
        <Text size="sm">{t("billing.providers.none")}</Text>
      ) : (
        online.map((p) => <Provider key={p.code} api={props.api} marinaId={props.marinaId} info={p} />)
      )}
    </Stack>
  );
}

function Provider(props: { api: Api; marinaId: string; info: Schemas["PaymentProviderInfo"] }) {
  const q = useProviderSettings(props.api, props.marinaId, props.info.code);
  if (q.isPending) return <LoadingRows rows={3} />;
  if (q.isError) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  return <ProviderForm key={q.data.version} api={props.api} marinaId={props.marinaId} info={props.info} settings={q.data} reload={() => void q.refetch()} />;
}

function ProviderForm(props: { api: Api; marinaId: string; info: Schemas["PaymentProviderInfo"]; settings: ProviderSettings; reload: () => void }) {
  const { t } = useTranslation();
  const s = props.settings;
  const code = s.provider_code;
  const name = t(`billing.providers.names.${code}`, { defaultValue: code });
  const save = useUpdateProviderSettings(props.api, props.marinaId, code);
  const test = useTestProvider(props.api, props.marinaId, code);
  const [enabled, setEnabled] = useState(s.enabled);
  const [mode, setMode] = useState<"test" | "live">(s.mode);
  const offered = props.info.capabilities.methods.filter((m): m is Method => (METHODS as readonly string[]).includes(m));
  const [methods, setMethods] = useState<Method[]>(s.methods.filter((m): m is Method => (METHODS as readonly string[]).includes(m)));
  const [sepa, setSepa] = useState(s.sepa_enabled);
  const [descriptor, setDescriptor] = useState(s.statement_descriptor);
  const [publishable, setPublishable] = useState("");
  const [secret, setSecret] = useState("");
  const [webhook, setWebhook] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [tested, setTested] = useState<Schemas["ProviderTestResult"] | undefined>();

  const submit = () => {
    const body: ProviderSettingsInput = { enabled, mode, methods, sepa_enabled: sepa, statement_descriptor: descriptor.trim() };
    // Only what was typed travels: an empty key field keeps the stored key.
    if (publishable.trim() !== "") body.publishable_key = publishable.trim();
    if (secret.trim() !== "") body.secret_key = secret.trim();
    if (webhook.trim() !== "") body.webhook_secret = webhook.trim();
    setErrors({});
    save.mutate(
      { version: s.version, body },
      {
        onSuccess: () => {
          // The keys typed are stored now; the fields empty again so nothing secret stays on screen.
          setPublishable("");
          setSecret("");
          setWebhook("");
          notifications.show({ color: "green", message: t("billing.providers.saved", { name }) });
        },
        onError: (err) =>
          handleProblem(t, err, {
            fields: ["enabled", "mode", "methods", "sepa_enabled", "statement_descriptor", "publishable_key", "secret_key", "webhook_secret"],
            setFieldErrors: setErrors,
            onReload: props.reload,
          }),
      },
    );
  };
  const stored = (has: boolean) => (has ? t("billing.providers.stored") : t("billing.providers.notStored"));

  return (
    <Paper withBorder p="md" component="form" aria-label={t("billing.providers.formOf", { name })} onSubmit={(e) => (e.preventDefault(), submit())}>
      <Stack gap="sm">
        <Group justify="space-between" wrap="wrap">
          <Group gap="xs">
            <Title order={3} size="h4">
              {name}
            </Title>
            <Badge color={s.enabled ? "green" : "gray"} variant="light">
              {s.enabled ? t("billing.providers.on") : t("billing.providers.off")}
            </Badge>
            <Badge color={s.mode === "live" ? "orange" : "blue"} variant="outline">
              {t(`billing.providers.modes.${s.mode}`)}
            </Badge>
          </Group>
          <Group gap="xs">
            <Button
              variant="default"
              loading={test.isPending}
              onClick={() => test.mutate(undefined, { onSuccess: setTested, onError: (err) => handleProblem(t, err) })}
            >
              {t("billing.providers.test")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t("billing.providers.save")}
            </Button>
          </Group>
        </Group>
        {tested && (
          <Alert color={tested.ok ? "green" : "red"} variant="light" role="status" data-testid={`provider-test-${code}`}>
            {tested.ok
              ? t("billing.providers.testOk")
              : t("billing.providers.testFailed", { code: t(`billing.providers.testCodes.${tested.code ?? "unknown"}`, { defaultValue: tested.code ?? "—" }) })}
          </Alert>
        )}
        <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
          <Stack gap="sm">
            <Switch label={t("billing.providers.enabled")} checked={enabled} onChange={(e) => setEnabled(e.currentTarget.checked)} />
            <Stack gap={4}>
              <Text size="sm" fw={500} id={`mode-${code}`}>
                {t("billing.providers.mode")}
              </Text>
              <SegmentedControl
                aria-labelledby={`mode-${code}`}
                value={mode}
                onChange={(v) => setMode(v as "test" | "live")}
                data={(["test", "live"] as const).map((m) => ({ value: m, label: t(`billing.providers.modes.${m}`) }))}
              />
            </Stack>
            <Checkbox.Group label={t("billing.providers.methods")} value={methods} onChange={(v) => setMethods(v as Method[])} error={errors.methods}>
              <Group gap="md" mt={4}>
                {offered.map((m) => (
                  <Checkbox key={m} value={m} label={t(`billing.providers.methodNames.${m}`)} />
                ))}
              </Group>
            </Checkbox.Group>
            {props.info.capabilities.mandate_setup && (
              <Switch label={t("billing.providers.sepa")} checked={sepa} onChange={(e) => setSepa(e.currentTarget.checked)} />
            )}
            <TextInput
              label={t("billing.providers.descriptor")}
              description={t("billing.providers.descriptorHint")}
              maxLength={22}
              value={descriptor}
              onChange={(e) => setDescriptor(e.currentTarget.value)}
              error={errors.statement_descriptor}
            />
          </Stack>
          <Stack gap="sm">
            <TextInput
              label={t("billing.providers.publishable")}
              description={s.publishable_key_last4 ? t("billing.providers.endsWith", { last4: s.publishable_key_last4 }) : t("billing.providers.notStored")}
              placeholder={s.publishable_key_last4 ? t("billing.providers.replace") : undefined}
              autoComplete="off"
              spellCheck={false}
              value={publishable}
              onChange={(e) => setPublishable(e.currentTarget.value)}
              error={errors.publishable_key}
            />
            <PasswordInput
              label={t("billing.providers.secret")}
              description={stored(s.has_secret_key)}
              placeholder={s.has_secret_key ? t("billing.providers.replace") : undefined}
              autoComplete="new-password"
              value={secret}
              onChange={(e) => setSecret(e.currentTarget.value)}
              error={errors.secret_key}
              visibilityToggleButtonProps={{ "aria-label": t("billing.providers.showTyped") }}
              data-testid={`secret-${code}`}
            />
            <PasswordInput
              label={t("billing.providers.webhookSecret")}
              description={stored(s.has_webhook_secret)}
              placeholder={s.has_webhook_secret ? t("billing.providers.replace") : undefined}
              autoComplete="new-password"
              value={webhook}
              onChange={(e) => setWebhook(e.currentTarget.value)}
              error={errors.webhook_secret}
              visibilityToggleButtonProps={{ "aria-label": t("billing.providers.showTyped") }}
            />
            <Group align="flex-end" wrap="nowrap" gap="xs">
              <TextInput label={t("billing.providers.webhookUrl")} description={t("billing.providers.webhookUrlHint")} value={s.webhook_url} readOnly style={{ flex: 1 }} />
              <CopyButton value={s.webhook_url}>
                {({ copied, copy }) => (
                  <Button variant="default" onClick={copy}>
                    {copied ? t("billing.common.copied") : t("billing.common.copy")}
                  </Button>
                )}
              </CopyButton>
            </Group>
          </Stack>
        </SimpleGrid>
      </Stack>
    </Paper>
  );
}
