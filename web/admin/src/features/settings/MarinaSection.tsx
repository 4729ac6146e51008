// The marina itself: what documents, receipts and messages print about it. Three records, each
// saved on its own with the version it showed: the marina (name, contacts, address, time zone,
// languages, concession), its organisation (legal name, VAT number, fiscal code) and the bank
// details of its contract settings.
import { Button, Checkbox, Group, Paper, Select, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import type { UseFormReturnType } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useBlocker } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { LoadingRows, ErrorState } from "@vorlo/shared/ui/states";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { normalIban, validIban } from "./iban";
import { useRecordForm } from "./recordForm";
import {
  useContractSettings,
  useMarina,
  useOrganizations,
  useUpdateBankDetails,
  useUpdateMarina,
  useUpdateOrganization,
  type BankDetails,
  type ContractSettings,
  type Marina,
  type MarinaPatch,
  type Organization,
} from "./api";

export interface MarinaValues {
  name: string;
  kind: Marina["kind"];
  contacts: { email: string; phone: string; vhf_channel: string; website: string };
  address: { line1: string; line2: string; postal_code: string; city: string; province: string; country: string };
  timezone: string;
  currency: string;
  default_locale: Marina["default_locale"];
  locales: Marina["locales"];
  concession_ref: string;
  concession_expires_on: string;
}

export function marinaValues(m: Marina): MarinaValues {
  return {
    name: m.name,
    kind: m.kind,
    contacts: {
      email: m.contacts.email ?? "",
      phone: m.contacts.phone ?? "",
      vhf_channel: m.contacts.vhf_channel ?? "",
      website: m.contacts.website ?? "",
    },
    address: {
      line1: m.address.line1 ?? "",
      line2: m.address.line2 ?? "",
      postal_code: m.address.postal_code ?? "",
      city: m.address.city ?? "",
      province: m.address.province ?? "",
      country: m.address.country ?? "",
    },
    timezone: m.timezone,
    currency: m.currency,
    default_locale: m.default_locale,
    locales: m.locales,
    concession_ref: m.concession_ref,
    concession_expires_on: m.concession_expires_on ?? "",
  };
}

/**
 * The patch of what changed: only the changed top-level members are sent, so a save never
 * rewrites a member another desk changed meanwhile and this form did not touch. Texts are trimmed.
 */
export function marinaPatchOf(before: MarinaValues, after: MarinaValues): MarinaPatch {
  const trimmed = <T extends Record<string, string>>(o: T): T =>
    Object.fromEntries(Object.entries(o).map(([k, v]) => [k, v.trim()])) as T;
  const next: MarinaValues = {
    ...after,
    name: after.name.trim(),
    contacts: trimmed(after.contacts),
    address: trimmed(after.address),
    timezone: after.timezone.trim(),
    currency: after.currency.trim().toUpperCase(),
    concession_ref: after.concession_ref.trim(),
  };
  const patch: Record<string, unknown> = {};
  for (const k of Object.keys(next) as (keyof MarinaValues)[]) {
    if (JSON.stringify(next[k]) !== JSON.stringify(before[k])) patch[k] = next[k];
  }
  // The date member cannot be cleared by an empty text; a cleared date is left as it was.
  if (patch.concession_expires_on === "") delete patch.concession_expires_on;
  return patch as MarinaPatch;
}

const MARINA_FIELDS = [
  "name",
  "kind",
  "contacts.email",
  "contacts.phone",
  "contacts.vhf_channel",
  "contacts.website",
  "contacts",
  "address.line1",
  "address.line2",
  "address.postal_code",
  "address.city",
  "address.province",
  "address.country",
  "address",
  "timezone",
  "currency",
  "default_locale",
  "locales",
  "concession_ref",
  "concession_expires_on",
] as const;

function zones(current: string): string[] {
  const all = typeof Intl.supportedValuesOf === "function" ? Intl.supportedValuesOf("timeZone") : [];
  return all.includes(current) ? all : [current, ...all];
}

export function Card({ title, intro, children }: { title: string; intro?: string; children: ReactNode }) {
  return (
    <Paper withBorder p="lg">
      <Stack gap="sm">
        <div>
          <Title order={2} size="h4">
            {title}
          </Title>
          {intro !== undefined && (
            <Text size="sm" c="gray.7">
              {intro}
            </Text>
          )}
        </div>
        {children}
      </Stack>
    </Paper>
  );
}

export function SaveRow<T>({ form, busy }: { form: UseFormReturnType<T>; busy: boolean }) {
  const { t } = useTranslation();
  const dirty = form.isDirty();
  // Leaving with unsaved changes asks first, inside the console and when the tab closes.
  useBlocker({ shouldBlockFn: () => !window.confirm(t("settings.leave")), disabled: !dirty, enableBeforeUnload: dirty });
  return (
    <Group justify="flex-end" gap="sm">
      {dirty && (
        <Text size="sm" c="red.9" role="status">
          {t("settings.unsaved")}
        </Text>
      )}
      {dirty && (
        <Button variant="default" onClick={() => form.reset()}>
          {t("settings.discard")}
        </Button>
      )}
      <Button type="submit" loading={busy} disabled={!dirty}>
        {t("settings.save")}
      </Button>
    </Group>
  );
}

function MarinaForm({ api, marina, refetch }: { api: Api; marina: Marina; refetch: () => Promise<Marina | undefined> }) {
  const { t } = useTranslation();
  const update = useUpdateMarina(api, marina.id);
  const { form, shown, show } = useRecordForm(marina, marinaValues);
  const initial = marinaValues(shown);
  const m = "settings.marina";
  return (
    <form
      noValidate
      onSubmit={form.onSubmit((v) => {
        const patch = marinaPatchOf(initial, v);
        update.mutate(
          { version: shown.version, patch },
          {
            onSuccess: (next) => {
              show(next);
              notifications.show({ color: "teal", message: t("settings.saved") });
            },
            onError: (err) =>
              handleProblem(t, err, {
                fields: MARINA_FIELDS,
                setFieldErrors: form.setErrors,
                onReload: () => void refetch().then((r) => show(r ?? marina)),
              }),
          },
        );
      })}
    >
      <Stack gap="md">
        <Card title={t(`${m}.identity`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <TextInput label={t(`${m}.name`)} required {...form.getInputProps("name")} />
            <Select
              label={t(`${m}.kind`)}
              allowDeselect={false}
              data={(["marina", "yard", "both"] as const).map((k) => ({ value: k, label: t(`${m}.kinds.${k}`) }))}
              {...form.getInputProps("kind")}
            />
          </SimpleGrid>
        </Card>
        <Card title={t(`${m}.contacts`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <TextInput label={t(`${m}.email`)} type="email" {...form.getInputProps("contacts.email")} />
            <TextInput label={t(`${m}.phone`)} type="tel" {...form.getInputProps("contacts.phone")} />
            <TextInput label={t(`${m}.vhf`)} {...form.getInputProps("contacts.vhf_channel")} />
            <TextInput label={t(`${m}.website`)} type="url" {...form.getInputProps("contacts.website")} />
          </SimpleGrid>
        </Card>
        <Card title={t(`${m}.address`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <TextInput label={t(`${m}.line1`)} {...form.getInputProps("address.line1")} />
            <TextInput label={t(`${m}.line2`)} {...form.getInputProps("address.line2")} />
            <TextInput label={t(`${m}.postalCode`)} {...form.getInputProps("address.postal_code")} />
            <TextInput label={t(`${m}.city`)} {...form.getInputProps("address.city")} />
            <TextInput label={t(`${m}.province`)} {...form.getInputProps("address.province")} />
            <TextInput label={t(`${m}.country`)} maxLength={2} {...form.getInputProps("address.country")} />
          </SimpleGrid>
        </Card>
        <Card title={t(`${m}.regional`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <Select
              label={t(`${m}.timezone`)}
              searchable
              allowDeselect={false}
              data={zones(initial.timezone)}
              limit={50}
              {...form.getInputProps("timezone")}
            />
            <TextInput label={t(`${m}.currency`)} maxLength={3} {...form.getInputProps("currency")} />
            <Select
              label={t(`${m}.defaultLocale`)}
              allowDeselect={false}
              data={[
                { value: "it", label: t("languages.it") },
                { value: "en", label: t("languages.en") },
              ]}
              {...form.getInputProps("default_locale")}
            />
            <Checkbox.Group label={t(`${m}.locales`)} {...form.getInputProps("locales")}>
              <Group gap="md" mt={6}>
                <Checkbox value="it" label={t("languages.it")} />
                <Checkbox value="en" label={t("languages.en")} />
              </Group>
            </Checkbox.Group>
          </SimpleGrid>
        </Card>
        <Card title={t(`${m}.concession`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <TextInput label={t(`${m}.concessionRef`)} {...form.getInputProps("concession_ref")} />
            <TextInput label={t(`${m}.concessionExpires`)} type="date" {...form.getInputProps("concession_expires_on")} />
          </SimpleGrid>
        </Card>
        <SaveRow form={form} busy={update.isPending} />
      </Stack>
    </form>
  );
}

const ORG_FIELDS = ["name", "vat_number", "fiscal_code", "sdi_code", "pec"] as const;

const orgValues = (o: Organization) => ({
  name: o.name,
  vat_number: o.vat_number,
  fiscal_code: o.fiscal_code,
  sdi_code: o.sdi_code,
  pec: o.pec,
});

function OrganizationForm({
  api,
  org,
  refetch,
}: {
  api: Api;
  org: Organization;
  refetch: () => Promise<Organization | undefined>;
}) {
  const { t } = useTranslation();
  const update = useUpdateOrganization(api);
  const { form, shown, show } = useRecordForm(org, orgValues);
  const m = "settings.marina";
  return (
    <form
      noValidate
      onSubmit={form.onSubmit((v) => {
        const patch = Object.fromEntries(
          Object.entries(v)
            .map(([k, x]) => [k, x.trim()] as const)
            .filter(([k, x]) => x !== form.getInitialValues()[k as keyof typeof v]),
        );
        update.mutate(
          { id: shown.id, version: shown.version, patch },
          {
            onSuccess: (next) => {
              show(next);
              notifications.show({ color: "teal", message: t("settings.saved") });
            },
            onError: (err) =>
              handleProblem(t, err, {
                fields: ORG_FIELDS,
                setFieldErrors: form.setErrors,
                onReload: () => void refetch().then((r) => show(r ?? org)),
              }),
          },
        );
      })}
    >
      <Card title={t(`${m}.organization`)} intro={t(`${m}.organizationIntro`)}>
        <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
          <TextInput label={t(`${m}.legalName`)} required {...form.getInputProps("name")} />
          <TextInput label={t(`${m}.vatNumber`)} {...form.getInputProps("vat_number")} />
          <TextInput label={t(`${m}.fiscalCode`)} {...form.getInputProps("fiscal_code")} />
          <TextInput label={t(`${m}.sdiCode`)} maxLength={7} {...form.getInputProps("sdi_code")} />
          <TextInput label={t(`${m}.pec`)} type="email" {...form.getInputProps("pec")} />
        </SimpleGrid>
        <SaveRow form={form} busy={update.isPending} />
      </Card>
    </form>
  );
}

const bankValues = (s: ContractSettings): Required<BankDetails> => ({
  iban: s.bank_details?.iban ?? "",
  holder: s.bank_details?.holder ?? "",
  bank: s.bank_details?.bank ?? "",
  bic: s.bank_details?.bic ?? "",
});

const BANK_FIELDS = ["bank_details.iban", "bank_details.holder", "bank_details.bank", "bank_details.bic", "bank_details"];

function BankForm({
  api,
  marinaId,
  settings,
  refetch,
}: {
  api: Api;
  marinaId: string;
  settings: ContractSettings;
  refetch: () => Promise<ContractSettings | undefined>;
}) {
  const { t } = useTranslation();
  const update = useUpdateBankDetails(api, marinaId);
  const { form, shown, show } = useRecordForm(settings, bankValues, {
    // The server keeps what it is given: a mistyped IBAN would be printed on every payment notice.
    iban: (v) => (v.trim() === "" || validIban(v) ? null : t("settings.errors.iban")),
  });
  const m = "settings.marina";
  const input = (name: keyof BankDetails) => {
    const p = form.getInputProps(name);
    return { ...p, error: p.error ?? form.errors[`bank_details.${name}`] };
  };
  return (
    <form
      noValidate
      onSubmit={form.onSubmit((v) => {
        const bank = {
          iban: normalIban(v.iban),
          holder: v.holder.trim(),
          bank: v.bank.trim(),
          bic: v.bic.replace(/\s+/g, "").toUpperCase(),
        };
        update.mutate(
          { version: shown.version, bank },
          {
            onSuccess: (next) => {
              show(next);
              notifications.show({ color: "teal", message: t("settings.saved") });
            },
            onError: (err) =>
              handleProblem(t, err, {
                fields: BANK_FIELDS,
                setFieldErrors: form.setErrors,
                onReload: () => void refetch().then((r) => show(r ?? settings)),
              }),
          },
        );
      })}
    >
      <Card title={t(`${m}.bank`)} intro={t(`${m}.bankIntro`)}>
        <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
          <TextInput label={t(`${m}.iban`)} autoComplete="off" {...input("iban")} />
          <TextInput label={t(`${m}.holder`)} {...input("holder")} />
          <TextInput label={t(`${m}.bankName`)} {...input("bank")} />
          <TextInput label={t(`${m}.bic`)} maxLength={11} {...input("bic")} />
        </SimpleGrid>
        <SaveRow form={form} busy={update.isPending} />
      </Card>
    </form>
  );
}

export function MarinaSection({ api, marinaId, organizationId }: { api: Api; marinaId: string; organizationId: string }) {
  const marina = useMarina(api, marinaId);
  const orgs = useOrganizations(api);
  const contract = useContractSettings(api, marinaId);
  const { t } = useTranslation();
  const org = orgs.data?.items.find((o) => o.id === organizationId);
  return (
    <Stack gap="md">
      <Text size="sm" c="gray.7">
        {t("settings.marina.intro")}
      </Text>
      {marina.isPending ? (
        <LoadingRows rows={10} height={36} />
      ) : marina.isError ? (
        <ErrorState error={marina.error} onRetry={() => void marina.refetch()} />
      ) : (
        <MarinaForm api={api} marina={marina.data} refetch={async () => (await marina.refetch()).data} />
      )}
      {org !== undefined ? (
        <OrganizationForm
          api={api}
          org={org}
          refetch={async () => (await orgs.refetch()).data?.items.find((o) => o.id === organizationId)}
        />
      ) : orgs.isPending ? (
        <LoadingRows rows={3} height={36} />
      ) : (
        <Text size="sm" c="gray.7">
          {t("settings.marina.noOrganization")}
        </Text>
      )}
      {contract.data !== undefined ? (
        <BankForm api={api} marinaId={marinaId} settings={contract.data} refetch={async () => (await contract.refetch()).data} />
      ) : contract.isPending ? (
        <LoadingRows rows={3} height={36} />
      ) : (
        <ErrorState error={contract.error} onRetry={() => void contract.refetch()} />
      )}
    </Stack>
  );
}
