include $(sort $(wildcard $(BR2_EXTERNAL_BOARDID_PATH)/package/*/*.mk))
