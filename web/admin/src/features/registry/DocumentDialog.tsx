// Adds a document to a customer or a vessel, or edits one: its type, number, issuer, dates and
// notes, and its file (a PDF or a photo, from the phone's camera too), with the accepted types and
// size said before choosing. An edit sends only what changed, with the version the page showed.
import { Button, FileInput, Group, Image, Modal, Paper, Select, SimpleGrid, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconCamera, IconUpload } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useQueryClient } from "@tanstack/react-query";
import { DOCUMENT_FILE_TYPES, DOCUMENT_MAX_BYTES, DOCUMENT_TYPES, useAddDocument, type RegistryDocument, type Scope } from "./api";
import { documentPatch, documentValues, type DocumentValues } from "./documentFields";
import { useUpdateDocument } from "./documentsApi";
import { showSaveProblem } from "./parts";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";

interface Values extends DocumentValues {
  file: File | null;
}

const FIELD_OF: Record<string, string> = {
  type: "type",
  number: "number",
  issuer: "issuer",
  notes: "notes",
  issued_on: "issued_on",
  expires_on: "expires_on",
  file: "file",
};

export function AddDocumentButton(props: { scope: Scope; owner: { customer_id: string } | { vessel_id: string } }) {
  const { t } = usePageTexts(registryPageTexts);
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

/** The dialog that changes a document the page shows. */
export function EditDocumentDialog(props: { scope: Scope; document: RegistryDocument; onClose: () => void }) {
  const d = props.document;
  return <DocumentDialog scope={props.scope} owner={d.customer_id ? { customer_id: d.customer_id } : { vessel_id: d.vessel_id ?? "" }} document={d} onClose={props.onClose} />;
}

function DocumentDialog(props: {
  scope: Scope;
  owner: { customer_id: string } | { vessel_id: string };
  /** The document edited; absent: a new one. */
  document?: RegistryDocument;
  onClose: () => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  const key = useActionKey();
  const add = useAddDocument(props.scope, key);
  const update = useUpdateDocument(props.scope);
  const qc = useQueryClient();
  const editing = props.document;
  const form = useForm<Values>({
    mode: "controlled",
    initialValues: editing
      ? { ...documentValues(editing), file: null }
      : { type: "customer_id" in props.owner ? "identity_card" : "insurance_policy", number: "", issuer: "", issued_on: "", expires_on: "", notes: "", file: null },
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
    if (editing) {
      update.mutate(
        { d: editing, patch: documentPatch(editing, v), file: v.file },
        {
          onSuccess: () => {
            notifications.show({ color: "teal", message: t("registry.documents.updated") });
            props.onClose();
          },
          onError: (err) =>
            showSaveProblem(t, err, FIELD_OF, form.setErrors, () => {
              void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
              void qc.invalidateQueries({ queryKey: ["vessel"] });
              props.onClose();
            }),
        },
      );
      return;
    }
    const owner = "customer_id" in props.owner ? { owner_type: "customer" as const, ...props.owner } : { owner_type: "vessel" as const, ...props.owner };
    add.mutate(
      {
        input: {
          ...owner,
          type: v.type,
          number: v.number.trim() || undefined,
          issuer: v.issuer.trim() || undefined,
          notes: v.notes.trim() || undefined,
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
    <Modal opened onClose={props.onClose} title={editing ? t("registry.documents.editTitle", { name: t(`registry.documents.types.${editing.type}`) }) : t("registry.documents.add")} closeButtonProps={{ "aria-label": t("common.close") }} zIndex={180}>
      <form onSubmit={submit} noValidate className="vorlo-registry-form">
        <Stack gap="sm">
          <Select
            label={t("registry.documents.type")}
            data={DOCUMENT_TYPES.map((d) => ({ value: d, label: t(`registry.documents.types.${d}`) }))}
            allowDeselect={false}
            required
            {...form.getInputProps("type")}
          />
          <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
            <TextInput label={t("registry.documents.number")} maxLength={64} {...form.getInputProps("number")} />
            <TextInput label={t("registry.documents.issuer")} maxLength={200} {...form.getInputProps("issuer")} />
          </SimpleGrid>
          <SimpleGrid cols={2} spacing="sm">
            <TextInput type="date" label={t("registry.documents.issued")} {...form.getInputProps("issued_on")} />
            <TextInput type="date" label={t("registry.documents.expires")} {...form.getInputProps("expires_on")} />
          </SimpleGrid>
          <Textarea label={t("registry.documents.notes")} autosize minRows={1} maxRows={4} maxLength={2000} {...form.getInputProps("notes")} />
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
                label={editing?.has_file ? t("registry.documents.replaceFile") : t("registry.documents.file")}
                description={t("registry.documents.accepted")}
                placeholder={t("registry.documents.drop")}
                // Mantine's placeholder grey is too light on white for the contrast the console keeps.
                styles={{ placeholder: { color: "var(--mantine-color-gray-7)" } }}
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
            <Button type="submit" loading={add.isPending || update.isPending}>
              {editing ? t("registry.documents.saveChanges") : t("registry.documents.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
