// The user's own profile: name, language, and TOTP on or off.
import { Badge, Button, Group, Modal, Paper, PasswordInput, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { disableTotp, useUpdateMe, type Me } from "./api";
import { TotpEnrolment } from "./TotpEnrolment";

export function ProfilePage({ api, me }: { api: Api; me: Me }) {
  const { t, i18n } = useTranslation();
  const qc = useQueryClient();
  const update = useUpdateMe(api);
  const [enrolling, setEnrolling] = useState(false);
  const [disabling, setDisabling] = useState(false);
  const form = useForm({ initialValues: { name: me.user.name, locale: me.user.locale } });
  const off = useForm({ initialValues: { password: "", code: "" } });

  return (
    <PageFrame title={t("profile.title")} intro={t("profile.intro")}>
      <Paper withBorder p="lg" maw={640}>
        <form
          noValidate
          onSubmit={form.onSubmit((v) =>
            update.mutate(v, {
              onSuccess: (next) => {
                void i18n.changeLanguage(next.user.locale);
                form.resetDirty(v);
                notifications.show({ color: "teal", message: t("profile.saved") });
              },
              onError: (err) => handleProblem(t, err, { fields: ["name", "locale"], setFieldErrors: form.setErrors }),
            }),
          )}
        >
          <Stack gap="sm">
            <TextInput label={t("profile.email")} value={me.user.email} readOnly variant="filled" />
            <TextInput label={t("profile.name")} required {...form.getInputProps("name")} />
            <Select
              label={t("profile.language")}
              data={[
                { value: "it", label: t("languages.it") },
                { value: "en", label: t("languages.en") },
              ]}
              allowDeselect={false}
              {...form.getInputProps("locale")}
            />
            <Group justify="flex-end">
              <Button type="submit" loading={update.isPending}>
                {t("profile.save")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Paper>
      <Paper withBorder p="lg" maw={640}>
        <Stack gap="sm">
          <Title order={2} size="h4">
            {t("profile.security")}
          </Title>
          <Group justify="space-between" wrap="wrap">
            <Group gap="xs">
              <Badge color={me.user.totp_enabled ? "teal.9" : "gray.7"} variant="filled">
                {me.user.totp_enabled ? "TOTP ✓" : "TOTP –"}
              </Badge>
              <Text size="sm">{me.user.totp_enabled ? t("profile.totpOn") : t("profile.totpOff")}</Text>
            </Group>
            {me.user.totp_enabled ? (
              <Button variant="default" color="red" onClick={() => setDisabling(true)}>
                {t("profile.disable")}
              </Button>
            ) : (
              !enrolling && <Button onClick={() => setEnrolling(true)}>{t("profile.enable")}</Button>
            )}
          </Group>
          {enrolling && (
            <TotpEnrolment
              api={api}
              onDone={() => {
                setEnrolling(false);
                void qc.invalidateQueries({ queryKey: ["me"] });
              }}
            />
          )}
        </Stack>
      </Paper>
      <Modal opened={disabling} onClose={() => setDisabling(false)} title={t("profile.disableTitle")} centered>
        <form
          noValidate
          onSubmit={off.onSubmit(async (v) => {
            try {
              await disableTotp(api, v.password, v.code.trim());
              setDisabling(false);
              off.reset();
              notifications.show({ color: "teal", message: t("profile.disabled") });
              await qc.invalidateQueries({ queryKey: ["me"] });
            } catch (err) {
              handleProblem(t, err, { fields: ["password", "code"], setFieldErrors: off.setErrors });
            }
          })}
        >
          <Stack gap="sm">
            <Text size="sm">{t("profile.disableBody")}</Text>
            <PasswordInput label={t("profile.password")} required autoComplete="current-password" {...off.getInputProps("password")} />
            <TextInput label={t("login.totpCode")} required inputMode="numeric" {...off.getInputProps("code")} />
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setDisabling(false)}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" color="red.8">
                {t("profile.disable")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Modal>
    </PageFrame>
  );
}
