// Pairing a phone: the code comes from the QR link's fragment or is typed; the server answers
// with a browser device session in cookies, and a second factor when the user has one.
import { Alert, Anchor, Button, Center, Paper, PasswordInput, Stack, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { useState } from "react";
import type { Api } from "@vorlo/shared/api/client";
import { isProblem } from "@vorlo/shared/api/problem";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { useDocumentTitle } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { pairSession, verifySessionTotp, type PairSessionResult } from "./api";
import { dockTexts } from "./catalogue.pages";
import { rememberMarina } from "./remembered";

type Platform = "ios" | "android" | "other";

export function platformOf(userAgent: string): Platform {
  if (/android/i.test(userAgent)) return "android";
  if (/iphone|ipad|ipod/i.test(userAgent)) return "ios";
  return "other";
}

export function PairPage({ api, code, fingerprint, onPaired }: { api: Api; code?: string; fingerprint?: string; onPaired: (slug: string) => void }) {
  const { t } = usePageTexts(dockTexts);
  const m = "dock.pair";
  useDocumentTitle([t(`${m}.title`)]);
  const [pending, setPending] = useState<PairSessionResult | undefined>();
  const [busy, setBusy] = useState(false);
  const [recovery, setRecovery] = useState(false);
  const form = useForm({
    initialValues: { code: code ?? "", name: t(`${m}.nameDefault`) },
    validate: { code: (v) => (v.trim() === "" ? t("dock.required") : null), name: (v) => (v.trim() === "" ? t("dock.required") : null) },
  });
  const totp = useForm({ initialValues: { code: "" }, validate: { code: (v) => (v.trim() === "" ? t("dock.required") : null) } });

  const finish = (r: PairSessionResult) => {
    rememberMarina({ id: r.marina.id, slug: r.marina.slug, name: r.marina.name, userId: r.user.id });
    onPaired(r.marina.slug);
  };

  const submit = form.onSubmit(async (v) => {
    setBusy(true);
    try {
      const r = await pairSession(api, { code: v.code.trim(), name: v.name.trim(), platform: platformOf(navigator.userAgent), kind: "mobile" });
      if (r.totp_required) setPending(r);
      else finish(r);
    } catch (err) {
      handleProblem(t, err, { fields: ["code", "name"], setFieldErrors: form.setErrors });
    } finally {
      setBusy(false);
    }
  });

  const submitTotp = totp.onSubmit(async (v) => {
    if (!pending) return;
    setBusy(true);
    try {
      await verifySessionTotp(api, recovery ? { recovery_code: v.code.trim() } : { totp_code: v.code.trim() });
      finish(pending);
    } catch (err) {
      // A wrong code belongs on the field it was typed in.
      if (isProblem(err, "invalid_totp")) totp.setErrors({ code: t("problems.invalid_totp") });
      else handleProblem(t, err, { fields: ["totp_code", "recovery_code"], setFieldErrors: (e) => totp.setErrors({ code: Object.values(e)[0] }) });
    } finally {
      setBusy(false);
    }
  });

  return (
    <Center mih="100vh" p="md" component="main">
      <Paper withBorder p="lg" radius="md" w="100%" maw={420}>
        {pending === undefined ? (
          <form onSubmit={submit} noValidate>
            <Stack gap="md">
              <Title order={1} size="h2">
                {t(`${m}.title`)}
              </Title>
              <Text size="sm" c="gray.7">
                {t(`${m}.intro`)}
              </Text>
              <TextInput
                label={t(`${m}.code`)}
                description={t(`${m}.codeHint`)} descriptionProps={{ c: "gray.7" }}
                required
                autoComplete="one-time-code"
                autoCapitalize="characters"
                size="md"
                styles={{ input: { letterSpacing: "0.15em", fontFamily: "monospace" } }}
                {...form.getInputProps("code")}
              />
              <TextInput label={t(`${m}.name`)} required size="md" maxLength={100} {...form.getInputProps("name")} />
              {fingerprint && (
                <Text size="xs" c="gray.7" style={{ wordBreak: "break-all" }}>
                  {t(`${m}.fingerprint`, { value: fingerprint })}
                </Text>
              )}
              <Button type="submit" size="md" loading={busy} fullWidth>
                {t(`${m}.submit`)}
              </Button>
            </Stack>
          </form>
        ) : (
          <form onSubmit={submitTotp} noValidate>
            <Stack gap="md">
              <Title order={1} size="h2">
                {t(`${m}.totpTitle`)}
              </Title>
              <Alert color="blue" variant="light">
                {t(`${m}.totpIntro`)}
              </Alert>
              {recovery ? (
                <PasswordInput label={t(`${m}.recoveryCode`)} required size="md" {...totp.getInputProps("code")} />
              ) : (
                <TextInput label={t(`${m}.totp`)} required size="md" inputMode="numeric" autoComplete="one-time-code" {...totp.getInputProps("code")} />
              )}
              <Anchor component="button" type="button" size="sm" onClick={() => setRecovery((r) => !r)}>
                {recovery ? t(`${m}.totp`) : t(`${m}.recovery`)}
              </Anchor>
              <Button type="submit" size="md" loading={busy} fullWidth>
                {t(`${m}.verify`)}
              </Button>
            </Stack>
          </form>
        )}
      </Paper>
    </Center>
  );
}
