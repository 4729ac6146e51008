// Recording a consent at the desk: which one, granted or refused, under which policy version.
import { Button, Group, SegmentedControl, Select, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { handleProblem } from "@vorlo/shared/ui/problems";
import type { Scope } from "./api";
import { registryPageTexts } from "./catalogue.pages";
import { CONSENT_KINDS, useRecordConsent, type ConsentKind } from "./officeApi";

export function ConsentForm({ scope, customerId, lastVersion }: { scope: Scope; customerId: string; lastVersion?: string }) {
  const { t } = usePageTexts(registryPageTexts);
  const key = useActionKey();
  const record = useRecordConsent(scope, customerId, key);
  const [kind, setKind] = useState<ConsentKind>("privacy");
  const [granted, setGranted] = useState("yes");
  const [version, setVersion] = useState(lastVersion ?? "");
  const [error, setError] = useState<string | undefined>();
  return (
    <Group
      component="form"
      align="flex-end"
      gap="sm"
      wrap="wrap"
      mt="md"
      aria-label={t("registry.consent.title")}
      onSubmit={(e) => {
        e.preventDefault();
        if (version.trim() === "") {
          setError(t("registry.form.required"));
          return;
        }
        record.mutate(
          { kind, granted: granted === "yes", policy_version: version.trim(), source: "desk" },
          {
            onSuccess: () => notifications.show({ color: "teal", message: t("registry.consent.saved") }),
            onError: (err) => handleProblem(t, err, { fields: ["policy_version"], setFieldErrors: (e) => setError(e.policy_version) }),
          },
        );
      }}
    >
      <Select
        label={t("registry.consent.kind")}
        data={CONSENT_KINDS.map((k) => ({ value: k, label: t(`registry.consentKinds.${k}`) }))}
        value={kind}
        allowDeselect={false}
        onChange={(v) => setKind((v as ConsentKind | null) ?? "privacy")}
        w={{ base: "100%", xs: 170 }}
      />
      <SegmentedControl
        aria-label={t("registry.consent.answer")}
        value={granted}
        onChange={setGranted}
        data={[
          { value: "yes", label: t("registry.consentGranted") },
          { value: "no", label: t("registry.consentRefused") },
        ]}
      />
      <TextInput
        label={t("registry.consent.version")}
        value={version}
        onChange={(e) => {
          setVersion(e.currentTarget.value);
          setError(undefined);
        }}
        error={error}
        withAsterisk
        w={{ base: "100%", xs: 150 }}
      />
      <Button type="submit" variant="default" loading={record.isPending}>
        {t("registry.consent.save")}
      </Button>
    </Group>
  );
}
