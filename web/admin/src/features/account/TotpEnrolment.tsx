// Turning TOTP on: the QR code and key of the enrol answer, confirmed with a code, then the
// recovery codes shown once.
import { Alert, Button, Code, Group, Image, List, Loader, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { confirmTotp, enrollTotp } from "./api";

export function TotpEnrolment({ api, onDone }: { api: Api; onDone: () => void }) {
  const { t } = useTranslation();
  const [enrolment, setEnrolment] = useState<Schemas["TotpEnrollment"] | null>(null);
  const [codes, setCodes] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);
  const started = useRef(false);
  const form = useForm({ initialValues: { code: "" } });

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    enrollTotp(api).then(setEnrolment, (err: unknown) => handleProblem(t, err));
  }, [api, t]);

  if (codes !== null) {
    return (
      <Stack gap="sm">
        <Text fw={600}>{t("enrol.recoveryTitle")}</Text>
        <Text size="sm" c="gray.7">
          {t("enrol.recoveryIntro")}
        </Text>
        <List spacing={2} size="sm" data-testid="recovery-codes" styles={{ root: { columns: 2 } }}>
          {codes.map((c) => (
            <List.Item key={c}>
              <Code>{c}</Code>
            </List.Item>
          ))}
        </List>
        <Button onClick={onDone}>{t("enrol.continue")}</Button>
      </Stack>
    );
  }
  if (enrolment === null) return <Loader size="sm" aria-label={t("common.loading")} />;
  return (
    <form
      noValidate
      onSubmit={form.onSubmit(async (v) => {
        setBusy(true);
        try {
          const r = await confirmTotp(api, v.code.trim());
          setCodes(r.codes);
        } catch (err) {
          form.setFieldValue("code", "");
          handleProblem(t, err, { fields: ["code"], setFieldErrors: form.setErrors });
        } finally {
          setBusy(false);
        }
      })}
    >
      <Stack gap="sm">
        <Group justify="center">
          <Image
            src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(enrolment.qr_svg)}`}
            alt={t("enrol.qr")}
            w={184}
            h={184}
            bg="white"
          />
        </Group>
        <Alert variant="light" color="gray" title={t("enrol.secret")}>
          <Code data-testid="totp-secret" style={{ wordBreak: "break-all" }}>
            {enrolment.secret}
          </Code>
        </Alert>
        <TextInput
          label={t("enrol.code")}
          inputMode="numeric"
          autoComplete="one-time-code"
          required
          maxLength={8}
          {...form.getInputProps("code")}
        />
        <Button type="submit" loading={busy}>
          {t("enrol.submit")}
        </Button>
      </Stack>
    </form>
  );
}
