// "Forgot password" (asks for the mail) and the page the mail links to (sets the new password).
import { Alert, Anchor, Button, PasswordInput, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { confirmPasswordReset, requestPasswordReset } from "./api";
import { AuthFrame } from "./AuthFrame";

export function ForgotPasswordPage({ api }: { api: Api }) {
  const { t } = useTranslation();
  const [sent, setSent] = useState(false);
  const [busy, setBusy] = useState(false);
  const form = useForm({ initialValues: { email: "" } });
  return (
    <AuthFrame title={t("forgot.title")} intro={t("forgot.intro")}>
      {sent ? (
        <Alert color="teal" variant="light" role="status">
          {t("forgot.sent")}
        </Alert>
      ) : (
        <form
          noValidate
          onSubmit={form.onSubmit(async (v) => {
            setBusy(true);
            try {
              await requestPasswordReset(api, v.email.trim());
              setSent(true);
            } catch (err) {
              handleProblem(t, err, { fields: ["email"], setFieldErrors: form.setErrors });
            } finally {
              setBusy(false);
            }
          })}
        >
          <Stack gap="sm">
            <TextInput label={t("login.email")} type="email" autoComplete="username" required autoFocus {...form.getInputProps("email")} />
            <Button type="submit" loading={busy} fullWidth>
              {t("forgot.submit")}
            </Button>
          </Stack>
        </form>
      )}
      <Anchor component={Link} to="/login" size="sm">
        {t("login.back")}
      </Anchor>
    </AuthFrame>
  );
}

export function tokenFromHash(hash: string): string | undefined {
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  const token = params.get("token");
  return token !== null && token !== "" ? token : undefined;
}

export function ResetPasswordPage({ api, token }: { api: Api; token: string | undefined }) {
  const { t } = useTranslation();
  const [done, setDone] = useState(false);
  const [busy, setBusy] = useState(false);
  const form = useForm({
    initialValues: { new_password: "", confirm: "" },
    validate: { confirm: (v, all) => (v !== all.new_password ? t("reset.mismatch") : null) },
  });
  return (
    <AuthFrame title={t("reset.title")} intro={t("reset.intro")}>
      {token === undefined ? (
        <Alert color="red" variant="light">
          {t("reset.noToken")}
        </Alert>
      ) : done ? (
        <Alert color="teal" variant="light" role="status">
          {t("reset.done")}
        </Alert>
      ) : (
        <form
          noValidate
          onSubmit={form.onSubmit(async (v) => {
            setBusy(true);
            try {
              await confirmPasswordReset(api, token, v.new_password);
              setDone(true);
            } catch (err) {
              handleProblem(t, err, { fields: ["new_password"], setFieldErrors: form.setErrors });
            } finally {
              setBusy(false);
            }
          })}
        >
          <Stack gap="sm">
            <PasswordInput label={t("reset.password")} autoComplete="new-password" required autoFocus {...form.getInputProps("new_password")} />
            <PasswordInput label={t("reset.confirm")} autoComplete="new-password" required {...form.getInputProps("confirm")} />
            <Button type="submit" loading={busy} fullWidth>
              {t("reset.submit")}
            </Button>
          </Stack>
        </form>
      )}
      <Anchor component={Link} to="/login" size="sm">
        {done ? t("login.submit") : t("login.back")}
      </Anchor>
    </AuthFrame>
  );
}
