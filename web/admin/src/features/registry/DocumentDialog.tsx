// Adds a document to a customer or a vessel: its type, number and expiry, and its file (a PDF or
// a photo, from the phone's camera too), with the accepted types and size said before choosing.
import { Button, FileInput, Group, Image, Modal, Paper, Select, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconCamera, IconUpload } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DOCUMENT_FILE_TYPES, DOCUMENT_MAX_BYTES, DOCUMENT_TYPES, useAddDocument, type DocumentType, type Scope } from "./api";
import { showSaveProblem } from "./parts";

interface Values {
  type: DocumentType;
  number: string;
  issued_on: string;
  expires_on: string;
  file: File | null;
}

const FIELD_OF: Record<string, string> = {
  type: "type",
  number: "number",
  issued_on: "issued_on",
  expires_on: "expires_on",
  file: "file",
};

export function AddDocumentButton(props: { scope: Scope; owner: { customer_id: string } | { vessel_id: string } }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size="xs" variant="default" leftSection={<IconUpload size={14} aria-hidden />} onClick={() => setOpen(true)}>
        {t("registry.documents.add")}
      </Button>
      {open && <DocumentDialog {...props} onClose={() => setOpen(false)} />}
    </>
  );
}

/** An object URL of a chosen image, released when the image changes or the dialog closes. */
function useImageUrl(file: File | null): string | undefined {
  const [url, setUrl] = useState<string | undefined>();
  useEffect(() => {
    if (file === null || !file.type.startsWith("image/")) {
      setUrl(undefined);
      return;
    }
    const u = URL.createObjectURL(file);
    setUrl(u);
    return () => URL.revokeObjectURL(u);
  }, [file]);
  return url;
}

function DocumentDialog(props: { scope: Scope; owner: { customer_id: string } | { vessel_id: string }; onClose: () => void }) {
  const { t } = usePageTexts(registryPageTexts);
  const key = useActionKey();
  const add = useAddDocument(props.scope, key);
  const form = useForm<Values>({
    mode: "controlled",
    initialValues: { type: "customer_id" in props.owner ? "identity_card" : "insurance_policy", number: "", issued_on: "", expires_on: "", file: null },
    validate: {
      file: (f) =>
        f === null
          ? null
          : !(DOCUMENT_FILE_TYPES as readonly string[]).includes(f.type)
            ? t("registry.documents.wrongType")
            : f.size > DOCUMENT_MAX_BYTES
              ? t("registry.documents.tooBig")
              : null,
    },
  });
  const [over, setOver] = useState(false);
  const file = form.values.file;
  const preview = useImageUrl(file);
  const choose = (f: File | null | undefined) => {
    form.setFieldValue("file", f ?? null);
    form.validateField("file");
  };
  // The phone's camera through a picker of its own, made when asked for, so the form keeps one file field.
  const takePhoto = () => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/jpeg,image/png";
    input.setAttribute("capture", "environment");
    input.onchange = () => choose(input.files?.[0]);
    input.click();
  };
  const submit = form.onSubmit((v) => {
    const owner = "customer_id" in props.owner ? { owner_type: "customer" as const, ...props.owner } : { owner_type: "vessel" as const, ...props.owner };
    add.mutate(
      {
        input: {
          ...owner,
          type: v.type,
          number: v.number.trim() || undefined,
          issued_on: v.issued_on || undefined,
          expires_on: v.expires_on || undefined,
        },
        file: v.file,
      },
      {
        onSuccess: () => {
          notifications.show({ color: "teal", message: t("registry.documents.added") });
          props.onClose();
        },
        onError: (err) => showSaveProblem(t, err, FIELD_OF, form.setErrors),
      },
    );
  });
  return (
    <Modal opened onClose={props.onClose} title={t("registry.documents.add")} closeButtonProps={{ "aria-label": t("common.close") }} zIndex={180}>
      <form onSubmit={submit} noValidate className="vorlo-registry-form">
        <Stack gap="sm">
          <Select
            label={t("registry.documents.type")}
            data={DOCUMENT_TYPES.map((d) => ({ value: d, label: t(`registry.documents.types.${d}`) }))}
            allowDeselect={false}
            required
            {...form.getInputProps("type")}
          />
          <TextInput label={t("registry.documents.number")} {...form.getInputProps("number")} />
          <SimpleGrid cols={2} spacing="sm">
            <TextInput type="date" label={t("registry.documents.issued")} {...form.getInputProps("issued_on")} />
            <TextInput type="date" label={t("registry.documents.expires")} {...form.getInputProps("expires_on")} />
          </SimpleGrid>
          <Paper
            withBorder
            p="sm"
            radius="md"
            onDragOver={(e) => {
              e.preventDefault();
              setOver(true);
            }}
            onDragLeave={() => setOver(false)}
            onDrop={(e) => {
              e.preventDefault();
              setOver(false);
              choose(e.dataTransfer.files[0]);
            }}
            style={{ borderStyle: "dashed", borderColor: over ? "var(--mantine-color-blue-7)" : undefined }}
            data-testid="document-drop"
          >
            <Stack gap="xs">
              <FileInput
                label={t("registry.documents.file")}
                description={t("registry.documents.accepted")}
                placeholder={t("registry.documents.drop")}
                accept={DOCUMENT_FILE_TYPES.join(",")}
                clearable
                clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
                {...form.getInputProps("file")}
              />
              <Group gap="xs">
                <Text size="sm" c="gray.7">
                  {t("registry.documents.dropOr")}
                </Text>
                <Button size="compact-sm" variant="default" leftSection={<IconCamera size={14} aria-hidden />} onClick={takePhoto}>
                  {t("registry.documents.camera")}
                </Button>
              </Group>
              {preview && file && (
                <Image src={preview} alt={t("registry.documents.chosen", { name: file.name })} mah={180} fit="contain" radius="sm" />
              )}
            </Stack>
          </Paper>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("registry.form.cancel")}
            </Button>
            <Button type="submit" loading={add.isPending}>
              {t("registry.documents.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
