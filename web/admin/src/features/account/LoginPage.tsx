// Sign-in: e-mail and password, then the authentication code when the account has TOTP.
import { Alert, Anchor, Button, Group, PasswordInput, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { isProblem } from "@vorlo/shared/api/problem";
import { handleProblem, problemOf, problemTitle } from "@vorlo/shared/ui/problems";
import { login, type Me } from "./api";
import { AuthFrame } from "./AuthFrame";

export function LoginPage({ api, expired, onSignedIn }: { api: Api; expired?: boolean; onSignedIn: (me: Me) => void }) {
  const { t } = useTranslation();
  const [step, setStep] = useState<"password" | "totp" | "recovery">("password");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const form = useForm({
    mode: "controlled",
    initialValues: { email: "", password: "", totp_code: "", recovery_code: "" },
  });

  const submit = form.onSubmit(async (v) => {
    setBusy(true);
    setError(null);
    try {
      const me = await login(api, {
        email: v.email.trim(),
        password: v.password,
        ...(step === "totp" ? { totp_code: v.totp_code.trim() } : {}),
        ...(step === "recovery" ? { recovery_code: v.recovery_code.trim() } : {}),
      });
      onSignedIn(me);
    } catch (err) {
      if (isProblem(err, "totp_required") && step === "password") {
        setStep("totp");
      } else if (isProblem(err) && err.status === 401) {
        setError(problemTitle(t, problemOf(err)));
        if (step !== "password") form.setFieldValue(step === "totp" ? "totp_code" : "recovery_code", "");
      } else {
        handleProblem(t, err, { fields: ["email", "password", "totp_code", "recovery_code"], setFieldErrors: form.setErrors });
      }
    } finally {
      setBusy(false);
    }
  });

  const title = step === "password" ? t("login.title") : t("login.totpTitle");
  return (
    <AuthFrame title={title} intro={step === "password" ? t("login.intro") : t("login.totpIntro")}>
      {expired && step === "password" && (
        <Alert color="yellow" variant="light">
          {t("login.expired")}
        </Alert>
      )}
      {error && (
        <Alert color="red" variant="light" role="alert">
          {error}
        </Alert>
      )}
      <form onSubmit={submit} noValidate>
        <Stack gap="sm">
          {step === "password" && (
            <>
              <TextInput
                label={t("login.email")}
                type="email"
                autoComplete="username"
                required
                autoFocus
                {...form.getInputProps("email")}
              />
              <PasswordInput
                label={t("login.password")}
                autoComplete="current-password"
                required
                {...form.getInputProps("password")}
              />
            </>
          )}
          {step === "totp" && (
            <TextInput
              label={t("login.totpCode")}
              inputMode="numeric"
              autoComplete="one-time-code"
              required
              autoFocus
              maxLength={8}
              {...form.getInputProps("totp_code")}
            />
          )}
          {step === "recovery" && (
            <TextInput label={t("login.recoveryCode")} required autoFocus {...form.getInputProps("recovery_code")} />
          )}
          <Button type="submit" loading={busy} fullWidth mt="xs">
            {step === "password" ? t("login.submit") : t("login.verify")}
          </Button>
          <Group justify="space-between">
            {step === "password" ? (
              <Anchor component={Link} to="/forgot-password" size="sm">
                {t("login.forgot")}
              </Anchor>
            ) : (
              <>
                <Anchor component="button" type="button" size="sm" onClick={() => setStep("password")}>
                  {t("login.back")}
                </Anchor>
                <Anchor
                  component="button"
                  type="button"
                  size="sm"
                  onClick={() => setStep(step === "totp" ? "recovery" : "totp")}
                >
                  {step === "totp" ? t("login.useRecovery") : t("login.useTotp")}
                </Anchor>
              </>
            )}
          </Group>
        </Stack>
      </form>
    </AuthFrame>
  );
}
