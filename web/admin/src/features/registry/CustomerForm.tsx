// The customer form, for a new customer and for the details of one: the server validates (codes,
// e-mails, phones) and its field errors land on the fields; a create that looks like an existing
// customer shows the possible duplicates before leaving.
import { Alert, Anchor, Button, Group, List, Modal, SegmentedControl, Select, SimpleGrid, Stack, TagsInput, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useForm, type UseFormReturnType } from "@mantine/form";
import { useMediaQuery } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { Link } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CATEGORIES, useCreateCustomer, useUpdateCustomer, type Customer, type CustomerSummary, type Scope } from "./api";
import { CUSTOMER_FIELD_OF, EMPTY_CUSTOMER, customerBody, customerValues, type CustomerFormValues } from "./format";
import { showSaveProblem } from "./parts";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";

type Form = UseFormReturnType<CustomerFormValues>;

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Stack gap={6}>
      <Title order={3} size="h6" c="gray.8">
        {title}
      </Title>
      {children}
    </Stack>
  );
}

export function CustomerFields({ form }: { form: Form }) {
  const { t } = usePageTexts(registryPageTexts);
  const f = (name: keyof CustomerFormValues) => ({ label: t(`registry.form.${name}`), ...form.getInputProps(name) });
  const person = form.getValues().kind === "person";
  return (
    <Stack gap="md">
      <Stack gap={4}>
        <Text size="sm" fw={500} id="customer-kind-label">
          {t("registry.form.kind")}
        </Text>
        <SegmentedControl
          aria-labelledby="customer-kind-label"
          data={[
            { value: "person", label: t("registry.kinds.person") },
            { value: "company", label: t("registry.kinds.company") },
          ]}
          {...form.getInputProps("kind")}
          w={{ base: "100%", xs: 280 }}
        />
      </Stack>
      {person ? (
        <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
          <TextInput {...f("first_name")} autoComplete="off" data-autofocus />
          <TextInput {...f("last_name")} required autoComplete="off" />
        </SimpleGrid>
      ) : (
        <TextInput {...f("company_name")} required autoComplete="off" data-autofocus />
      )}
      <Section title={t("registry.form.codes")}>
        <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
          <TextInput {...f("fiscal_code")} autoComplete="off" styles={{ input: { textTransform: "uppercase" } }} />
          <TextInput {...f("vat_number")} autoComplete="off" />
          {!person && <TextInput {...f("sdi_code")} autoComplete="off" />}
          {!person && <TextInput {...f("pec")} type="email" autoComplete="off" />}
        </SimpleGrid>
      </Section>
      <Section title={t("registry.form.contacts")}>
        <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
          <TextInput {...f("email")} type="email" autoComplete="off" />
          <TextInput {...f("phone")} type="tel" autoComplete="off" />
          <Select
            {...f("category")}
            data={[
              { value: "", label: t("registry.form.noCategory") },
              ...CATEGORIES.map((c) => ({ value: c, label: t(`registry.categories.${c}`) })),
            ]}
            allowDeselect={false}
          />
          <Select
            {...f("locale")}
            data={[
              { value: "it", label: t("registry.locales.it") },
              { value: "en", label: t("registry.locales.en") },
            ]}
            allowDeselect={false}
          />
        </SimpleGrid>
        <TagsInput {...f("tags")} description={t("registry.form.tagsHint")} />
      </Section>
      <Section title={t("registry.form.address")}>
        <TextInput {...f("line1")} autoComplete="off" />
        <SimpleGrid cols={{ base: 2, xs: 4 }} spacing="sm">
          <TextInput {...f("postal_code")} autoComplete="off" />
          <TextInput {...f("city")} autoComplete="off" />
          <TextInput {...f("province")} autoComplete="off" maxLength={100} />
          <TextInput {...f("country")} autoComplete="off" maxLength={2} />
        </SimpleGrid>
      </Section>
      <Textarea {...f("notes")} autosize minRows={2} maxRows={6} />
    </Stack>
  );
}

function useCustomerForm(initial: CustomerFormValues) {
  const { t } = usePageTexts(registryPageTexts);
  return useForm<CustomerFormValues>({
    mode: "controlled",
    initialValues: initial,
    validate: {
      last_name: (v, all) => (all.kind === "person" && v.trim() === "" ? t("registry.form.required") : null),
      company_name: (v, all) => (all.kind === "company" && v.trim() === "" ? t("registry.form.required") : null),
    },
  });
}

/** Closing a changed form asks first; the question stands in the dialog itself. */
function useGuardedClose(form: Form, onClose: () => void) {
  const [asking, setAsking] = useState(false);
  return {
    asking,
    request: () => (form.isDirty() ? setAsking(true) : onClose()),
    stay: () => setAsking(false),
    leave: () => {
      setAsking(false);
      form.reset();
      onClose();
    },
  };
}

function DirtyQuestion({ guard }: { guard: ReturnType<typeof useGuardedClose> }) {
  const { t } = usePageTexts(registryPageTexts);
  if (!guard.asking) return null;
  return (
    <Alert color="yellow" variant="light" role="alert">
      <Stack gap="xs">
        <Text size="sm">{t("registry.form.unsaved")}</Text>
        <Group gap="xs">
          <Button size="xs" variant="default" onClick={guard.stay}>
            {t("common.cancel")}
          </Button>
          <Button size="xs" color="red.8" onClick={guard.leave}>
            {t("common.close")}
          </Button>
        </Group>
      </Stack>
    </Alert>
  );
}

export function CustomerCreateDialog(props: {
  scope: Scope;
  opened: boolean;
  onClose: () => void;
  onOpen: (customerId: string) => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  const form = useCustomerForm(EMPTY_CUSTOMER);
  const phone = useMediaQuery("(max-width: 36em)");
  const key = useActionKey();
  const create = useCreateCustomer(props.scope, key);
  const [made, setMade] = useState<{ customer: Customer; duplicates: CustomerSummary[] } | null>(null);
  const close = () => {
    setMade(null);
    form.reset();
    props.onClose();
  };
  const guard = useGuardedClose(form, close);

  const submit = form.onSubmit((values) => {
    form.clearErrors();
    create.mutate(customerBody(values), {
      onSuccess: (r) => {
        notifications.show({ color: "teal", message: t("registry.form.created") });
        if (r.possible_duplicates.length > 0) setMade({ customer: r.customer, duplicates: r.possible_duplicates });
        else {
          form.reset();
          props.onOpen(r.customer.id);
        }
      },
      onError: (err) => showSaveProblem(t, err, CUSTOMER_FIELD_OF, form.setErrors),
    });
  });

  return (
    <Modal
      opened={props.opened}
      onClose={made ? close : guard.request}
      title={made ? t("registry.duplicates.title") : t("registry.form.createTitle")}
      size="lg"
      closeButtonProps={{ "aria-label": t("common.close") }}
      zIndex={180}
      fullScreen={phone}
    >
      {made ? (
        <Stack gap="md">
          <Text size="sm">{t("registry.duplicates.body")}</Text>
          <List spacing={4} size="sm">
            {made.duplicates.map((d) => (
              <List.Item key={d.id}>
                <Anchor
                  component={Link}
                  to={"/$marina/registry/customers/$customerId" as never}
                  params={(p: Record<string, string>) => ({ ...p, customerId: d.id }) as never}
                  onClick={close}
                >
                  {d.display_name}
                </Anchor>{" "}
                <Text span size="xs" c="gray.7">
                  {[d.fiscal_code, d.vat_number, d.primary_email].filter(Boolean).join(" · ")}
                </Text>
              </List.Item>
            ))}
          </List>
          <Group justify="flex-end">
            <Button
              onClick={() => {
                const id = made.customer.id;
                close();
                props.onOpen(id);
              }}
              data-autofocus
            >
              {t("registry.duplicates.open")} {made.customer.display_name}
            </Button>
          </Group>
        </Stack>
      ) : (
        <form onSubmit={submit} noValidate className="vorlo-registry-form">
          <Stack gap="md">
            <CustomerFields form={form} />
            <DirtyQuestion guard={guard} />
            <Group justify="flex-end">
              <Button variant="default" onClick={guard.request}>
                {t("registry.form.cancel")}
              </Button>
              <Button type="submit" loading={create.isPending}>
                {t("registry.form.create")}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}

export function CustomerEditDialog(props: {
  scope: Scope;
  customer: Customer;
  opened: boolean;
  onClose: () => void;
  onReload: () => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  // The record as the dialog opened on it: a live update of the page while the user types does
  // not move the version the save sends, so another desk's change is refused, never overwritten.
  const [base] = useState(props.customer);
  const form = useCustomerForm(customerValues(base));
  const phone = useMediaQuery("(max-width: 36em)");
  const update = useUpdateCustomer(props.scope, base.id);
  const guard = useGuardedClose(form, props.onClose);
  const submit = form.onSubmit((values) => {
    form.clearErrors();
    update.mutate(
      { version: base.version, patch: customerBody(values, base) },
      {
        onSuccess: () => {
          notifications.show({ color: "teal", message: t("registry.form.saved") });
          form.resetDirty();
          props.onClose();
        },
        onError: (err) =>
          showSaveProblem(t, err, CUSTOMER_FIELD_OF, form.setErrors, () => {
            props.onReload();
            props.onClose();
          }),
      },
    );
  });
  return (
    <Modal
      opened={props.opened}
      onClose={guard.request}
      title={t("registry.form.editTitle")}
      size="lg"
      closeButtonProps={{ "aria-label": t("common.close") }}
      zIndex={180}
      fullScreen={phone}
    >
      <form onSubmit={submit} noValidate className="vorlo-registry-form">
        <Stack gap="md">
          <CustomerFields form={form} />
          <DirtyQuestion guard={guard} />
          <Group justify="flex-end">
            <Button variant="default" onClick={guard.request}>
              {t("registry.form.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("registry.form.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
